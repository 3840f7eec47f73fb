// Uploading a one-hour 16 kHz recording to the speech sidecar, against curl -F sending the same
// file to the same stand-in sidecar: the streamed multipart upload must cost at most twice what
// curl's does. Both sides run in this process's run, alternating; the best of each is compared
// and the program exits 1 above 2x.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host_load.h"
#include "integrations/transcription/whisper.h"
#include "integrations/transcription/whisper_model_files.h"
#include "integrations/transcription/wirrel_transcribe.h"
#include "platform/scratch_dir.h"
#include "services/config_service.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"

namespace fs = std::filesystem;
using namespace tavrin;
using namespace tavrin::integrations::transcription;

namespace {

constexpr int kRounds = 3;
constexpr int kSampleRate = 16000;
constexpr int kSeconds = 3600;
using Clock = std::chrono::steady_clock;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A mono 16-bit WAV of a quiet tone; the content does not matter to an upload, its size does.
void write_wav(const fs::path& path) {
  const std::uint32_t data_bytes = kSampleRate * kSeconds * 2;
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + data_bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(kSampleRate);
  u32(kSampleRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(data_bytes);
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); i += 2) block[i] = static_cast<char>((i / 2) % 64);
  for (std::uint32_t left = data_bytes; left > 0;) {
    const auto n = std::min<std::uint32_t>(left, block.size());
    out.write(block.data(), n);
    left -= n;
  }
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A program file that runs the stand-in sidecar with `script`.
fs::path fake_program(const fs::path& dir, const nlohmann::json& script) {
  write_file(dir / "script.json", script.dump());
  const fs::path fake = fs::path(QUOBEL_SOURCE_DIR) / "tests/common/fakes/fake_wirrel.py";
  const fs::path program = dir / "wirrel";
  write_file(program, fmt::format("#!/bin/sh\nFAKE_WIRREL_SCRIPT='{}' exec python3 '{}' \"$@\"\n",
                                  (dir / "script.json").string(), fake.string()));
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

}  // namespace

int main() {
  const bench::HostLoadLine host;  // the host's load and steal, printed as the run ends
  const platform::ScratchDir root_scratch("transcribe-upload-bench", fs::temp_directory_path());
  const fs::path root = root_scratch.path();
  fs::create_directories(root);
  int status = 1;
  {
    utils::ScopedServiceFolders folders(utils::service_folders_under(root, root / "cfg"));
    services::invalidate_app_config_cache();
    const fs::path audio = root / "hour.wav";
    write_wav(audio);
    auto model = whisper_model_file_path("tiny.en");
    if (!model) {
      std::fprintf(stderr, "no model path\n");
      return 1;
    }
    write_file(*model, "model");

    const nlohmann::json script = {
        {"record_body", false},
        {"transcribe", nlohmann::json::array(
                           {{{"chunks", {"{\"type\":\"result\",\"text\":\"ok\"}\n"}}, {"pause_ms", 0}}})}};
    auto engine = transcription_engine_new("tiny.en", model->string());
    engine.find_program = [program = fake_program(root / "engine", script)]() -> Result<fs::path> {
      return program;
    };

    // curl's side: a second stand-in of its own, started here; its ready line names the port.
    const fs::path curl_program = fake_program(root / "curl", script);
    FILE* ready = ::popen(fmt::format("'{}' serve --port 0 & echo $!", curl_program.string()).c_str(), "r");
    char line[512] = {};
    std::string first, second;
    if (ready && std::fgets(line, sizeof line, ready)) first = line;
    if (ready && std::fgets(line, sizeof line, ready)) second = line;
    // The shell prints the background process id and the stand-in its ready line, in either order.
    int curl_pid = 0;
    int port = 0;
    for (const auto& text : {first, second}) {
      auto parsed = nlohmann::json::parse(text, nullptr, false);
      if (parsed.is_object() && parsed.contains("port"))
        port = parsed["port"].get<int>();
      else if (parsed.is_number_integer())
        curl_pid = parsed.get<int>();
    }
    if (port == 0 || curl_pid == 0) {
      std::fprintf(stderr, "the stand-in for curl did not start\n");
      return 1;
    }
    // An empty Expect header: curl would otherwise wait a second for a "100 Continue" the
    // stand-in never sends, which is not upload work.
    const std::string curl = fmt::format(
        "curl -s -o /dev/null -H 'Expect:' -F 'file=@{}' http://127.0.0.1:{}/v1/audio/transcriptions",
        audio.string(), port);

    utils::Runtime rt{2};
    // The first call starts the sidecar and loads the model; only uploads are timed.
    auto warm =
        utils::block_on(rt, wirrel_transcribe_file(engine, audio, std::nullopt, nullptr, false, nullptr));
    if (!warm) {
      std::fprintf(stderr, "upload failed: %s\n", transcribe_failure_log_text(warm.error()).c_str());
      return 1;
    }
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      auto t0 = Clock::now();
      if (std::system(curl.c_str()) != 0) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
      }
      theirs = std::min(theirs, seconds_since(t0));
      t0 = Clock::now();
      auto result =
          utils::block_on(rt, wirrel_transcribe_file(engine, audio, std::nullopt, nullptr, false, nullptr));
      if (!result) {
        std::fprintf(stderr, "upload failed: %s\n", transcribe_failure_log_text(result.error()).c_str());
        return 1;
      }
      ours = std::min(ours, seconds_since(t0));
    }
    whisper_engine_reset(engine);
    ::kill(curl_pid, SIGTERM);
    ::pclose(ready);

    const double ratio = ours / theirs;
    std::printf("one hour of 16 kHz audio (%.0f MB): curl -F %.2f s, our upload %.2f s (%.2fx)\n",
                static_cast<double>(fs::file_size(audio)) / 1e6, theirs, ours, ratio);
    std::printf("goal: at most 2x: %s\n", ratio <= 2.0 ? "met" : "MISSED");
    status = ratio <= 2.0 ? 0 : 1;
  }
  return status;
}
