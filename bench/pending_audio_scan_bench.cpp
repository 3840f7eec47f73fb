// The pending-audio scan over 5,000 pending voice memos, by the index and by the folder walk,
// against just listing, reading and parsing the same notes: the scan's own work (the query, the
// lock and source checks, the order) must stay small beside the reads. The program measures
// both sides in alternating runs of the same process, prints the ratios and exits 1 when either
// passes 2.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "host_load.h"
#include "platform/scratch_dir.h"
#include "services/config_service.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/store/registry_open.h"
#include "utils/app_names.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/file_io.h"
#include "utils/files/service_folders.h"
#include "utils/frontmatter.h"
#include "workers/whisper_processor/pending_audio_scan.h"

namespace fs = std::filesystem;
using namespace tavrin;

namespace {

constexpr int kNotes = 5000;
constexpr int kRounds = 7;
using Clock = std::chrono::steady_clock;

// Every memo names the same recording, which exists, so the source check passes.
std::string pending_note(int i, const fs::path& recording) {
  return fmt::format(
      "---\nstatus: pending\naudio_status: pending\nvisual_status: not_applicable\nitem_type: voice_memo\n"
      "voice_source: {}\nsource_file: {}\nidentity: me\nmd_created_at: 2024-0{}-1{}T08:00:00Z\n"
      "captured_at: 2024-0{}-1{}T08:{:02}:00Z\nduration_secs: 61.5\ntitle: Memo {}\n---\n\n# Voice Memo\n\n"
      "## Transcription\n\n_Pending transcription..._\n",
      i % 10 == 0 ? "app_recorded" : "media_folder", recording.string(), 1 + i % 9, i % 10, 1 + i % 9, i % 10,
      i % 60, i);
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The floor: every note listed, read and parsed, nothing else.
double read_and_parse(const fs::path& voice_dir) {
  const auto t0 = Clock::now();
  auto notes = services::list_markdown_files(voice_dir);
  std::size_t parsed = 0;
  for (const auto& n : *notes) {
    auto text = utils::file_io::read_utf8_text(n);
    if (text && utils::parse_asset_note(*text)) ++parsed;
  }
  if (parsed != kNotes) std::fprintf(stderr, "parsed %zu notes\n", parsed);
  return seconds_since(t0);
}

double scan(utils::Runtime& rt, const fs::path& registry, workers::RegistryIndexSlot& slot) {
  const auto t0 = Clock::now();
  auto items = utils::block_on(rt, workers::find_pending_audio_assets(registry, slot, false));
  const double secs = seconds_since(t0);
  if (items.size() != kNotes) std::fprintf(stderr, "scan found %zu items\n", items.size());
  return secs;
}

}  // namespace

int main() {
  const bench::HostLoadLine host;  // the host's load and steal, printed as the run ends
  const platform::ScratchDir root_scratch("pending-audio-bench", fs::temp_directory_path());
  const fs::path root = root_scratch.path();
  utils::ScopedServiceFolders folders(utils::service_folders_under(root, root / "cfg"));
  auto config = services::load_app_config();
  models::Identity me;
  me.id = "me";
  me.display_name = "Me";
  config->identities.push_back(me);
  config->active_identity_id = "me";
  if (!services::config_save_and_cache(*config)) return 2;

  const fs::path registry = root / "Registry";
  const fs::path voice = registry / "me" / "local" / utils::machine_name() / "voice";
  services::RegistryOpenOptions options;
  options.identities = [] { return Result<std::vector<models::Identity>>(fail("no config")); };
  auto opened = services::open_registry_database(registry, root / "registry_index.sqlite", options);
  if (!opened) return 2;
  auto index = std::make_shared<services::RegistryIndex>(std::move(*opened));
  const fs::path recording = root / "Rec.m4a";
  if (!utils::file_io::write_text(recording, "....ftypM4A ")) return 2;
  for (int i = 0; i < kNotes; ++i) {
    const fs::path note = voice / fmt::format("2024/{:02}/memo-{}.md", 1 + i % 12, i);
    fs::create_directories(note.parent_path());
    if (!utils::file_io::write_text(note, pending_note(i, recording))) return 2;
    if (!services::registry_upsert_item(*index, note)) return 2;
  }

  utils::Runtime rt{2};
  workers::RegistryIndexSlot with_index;
  utils::block_on(rt, with_index.set(index));
  workers::RegistryIndexSlot without_index;

  double floor = 1e9, by_index = 1e9, by_walk = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    floor = std::min(floor, read_and_parse(voice));
    by_index = std::min(by_index, scan(rt, registry, with_index));
    by_walk = std::min(by_walk, scan(rt, registry, without_index));
  }
  const double index_ratio = by_index / floor, walk_ratio = by_walk / floor;
  std::printf("read and parse %d notes: %.1f ms\n", kNotes, floor * 1e3);
  std::printf("scan via the index:       %.1f ms, %.2fx (limit 2.00)\n", by_index * 1e3, index_ratio);
  std::printf("scan by the folder walk:  %.1f ms, %.2fx (limit 2.00)\n", by_walk * 1e3, walk_ratio);
  return index_ratio <= 2.0 && walk_ratio <= 2.0 ? 0 : 1;
}
