/*
 * Finds ffmpeg, runs it as a child process on one media file, and either writes a sound track or a
 * still picture from it or reads the recording time and length from the text ffmpeg prints.
 * Extracting and probing take the same path: the program is looked up, the input is opened and
 * checked here, and ffmpeg is given a /proc name for that open descriptor instead of the file's
 * own path. The value holding the descriptor must therefore live until the child has ended. The
 * two parsers work on text alone and need no ffmpeg.
 */
#include "utils/ffmpeg.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "platform/child_process.h"
#include "platform/host.h"
#include "platform/media_demuxer.h"
#include "platform/program_lookup.h"
#include "text/lines.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "time/rfc3339.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::utils {
namespace {

constexpr std::string_view kLog = "tavrin::utils::ffmpeg";
constexpr std::chrono::seconds kFoundLogInterval{600};

// The "Using ffmpeg" line once per interval for one path; a different path is logged at once.
bool found_line_allowed(const std::string& path) {
  static std::mutex mu;
  static std::map<std::string, std::chrono::steady_clock::time_point> last;
  std::lock_guard lock(mu);
  const auto now = std::chrono::steady_clock::now();
  auto it = last.find(path);
  // A refused call leaves the stored time alone, so steady use cannot put the line off for good:
  // logged at 0 s, it is refused at 599 s and logged again at 600 s.
  if (it != last.end() && now - it->second < kFoundLogInterval) return false;
  last[path] = now;
  return true;
}

std::optional<double> parse_number(std::string_view s) {
  // Without this check an empty text would pass as 0, since strtod would stop at its start, which
  // is also its end.
  if (s.empty()) return std::nullopt;
  std::string text(s);
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The whole text has to be a number: "02.50" gives 2.5, while "N/A" or "12x" gives none.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;
}

// An error here means the child could not be run. A run that ends with a failing exit code still
// comes back as a result, for the caller to judge.
Result<platform::ChildResult> run_ffmpeg(const std::string& program, std::vector<std::string> args) {
  platform::ChildSpec spec;
  spec.argv.push_back(program);
  for (auto& a : args) spec.argv.push_back(std::move(a));
  auto ran = platform::run_child(spec);
  if (!ran) return fail(ran.error().flattened(fmt::format("Failed to run ffmpeg at {}", program)));
  return ran;
}

Result<> extract(const std::filesystem::path& input, const std::filesystem::path& output,
                 std::vector<std::string> middle, std::string_view what, std::string_view done_line) {
  auto program = ffmpeg_binary_path();
  if (!program) return std::unexpected(std::move(program.error()));
  auto in = ffmpeg_input(input);
  if (!in) return std::unexpected(std::move(in.error()));
  auto out = ffmpeg_path_argument(output);
  if (!out) return fail("Invalid output path");
  // The order matters, as ffmpeg applies options to the next file named: the input's arguments
  // come first, then the options for the output, then the output itself. "-nostdin" keeps ffmpeg
  // from reading our standard input, and "-y" replaces an existing output without asking.
  std::vector<std::string> args = {"-nostdin"};
  for (auto& a : in->args) args.push_back(std::move(a));
  for (auto& m : middle) args.push_back(std::move(m));
  args.push_back("-y");
  args.push_back(*out);
  auto ran = run_ffmpeg(*program, std::move(args));
  if (!ran) return std::unexpected(std::move(ran.error()));
  // A child that left no exit code counts as failed too.
  if (!ran->exit_code || *ran->exit_code != 0)
    return fail(fmt::format("ffmpeg {} extraction failed: {}", what, text::utf8_lossy(ran->err)));
  TV_INFO(kLog, "{}: {} -> {}", done_line, input.string(), output.string());
  return {};
}

// ffmpeg's description of the input on its error output; none when it cannot run.
std::optional<std::string> probe(const std::filesystem::path& path, bool hide_banner) {
  auto program = ffmpeg_binary_path();
  if (!program) return std::nullopt;
  auto in = ffmpeg_input(path);
  if (!in) return std::nullopt;
  std::vector<std::string> args = {"-nostdin"};
  for (auto& a : in->args) args.push_back(std::move(a));
  if (hide_banner) args.push_back("-hide_banner");
  // With no output named, ffmpeg describes the input and then exits with an error, so the exit
  // code says nothing here and is not looked at.
  auto ran = run_ffmpeg(*program, std::move(args));
  if (!ran) return std::nullopt;
  return text::utf8_lossy(ran->err);
}

// The descriptor behind "/proc/<this pid>/fd/<n>", when `path` names one of ours.
std::optional<int> own_descriptor(const std::string& path) {
  const std::string prefix = fmt::format("/proc/{}/fd/", ::getpid());
  for (std::string_view lead : {std::string_view(prefix), std::string_view("/proc/self/fd/")}) {
    if (!path.starts_with(lead)) continue;
    const std::string_view digits = std::string_view(path).substr(lead.size());
    int fd = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    // Everything after the prefix must be the number: "/proc/self/fd/7" gives 7,
    // "/proc/self/fd/7/a" none. The sign is checked because from_chars accepts a minus.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || fd < 0)
      return std::nullopt;
    return fd;
  }
  return std::nullopt;
}

}  // namespace

Result<FfmpegInput> ffmpeg_input(const std::filesystem::path& path) {
  const std::string text = path.string();
  // A zero byte would end the path early in the system calls, which would then open another name
  // than the one given.
  if (text.find('\0') != std::string::npos) return fail("Invalid video path");
  int fd = -1;
  if (auto own = own_descriptor(text)) {
    // Entries in /proc's fd folders are links themselves, so the walk below that follows none is
    // not used for them. The duplicate gives the result a descriptor of its own to close, and the
    // caller keeps theirs.
    fd = ::fcntl(*own, F_DUPFD_CLOEXEC, 0);
  } else if (std::error_code ec; const auto place = no_link_place(std::filesystem::absolute(path, ec))) {
    // Beneath the vault (or at least the file's own folder) through no link at all, so a
    // folder on the way swapped for a link never hands ffmpeg a file from elsewhere.
    if (auto opened = open_beneath(place->folder, place->relative, O_RDONLY | O_NONBLOCK | O_NOCTTY))
      fd = opened->release();
  }
  if (fd < 0) return fail("Invalid video path");
  // From here on the result owns the descriptor, so each early return below closes it.
  FfmpegInput input{OwnedFd(fd), {}};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail("Invalid video path");
  char head[platform::kDemuxerHeadBytes];
  // Reading by offset leaves the file position alone, which a duplicated descriptor shares with
  // the caller's.
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got < 0) return fail("Invalid video path");
  auto demuxer = platform::single_file_demuxer(std::string_view(head, static_cast<std::size_t>(got)));
  if (!demuxer) return fail(fmt::format("Not a media file ffmpeg may read: {}", text));
  // Our process id is written out because "self" would mean ffmpeg's own process once the child
  // opens the name. The name holds only as long as the returned descriptor stays open.
  input.args = platform::ffmpeg_single_file_input(*demuxer, fmt::format("/proc/{}/fd/{}", ::getpid(), fd));
  return input;
}

Result<std::string> ffmpeg_binary_path() {
  std::error_code ec;
  const auto exe = platform::current_executable_path(ec);
  if (ec) return fail(fmt::format("Failed to get executable path: {}", ec.message()));
  if (!exe.has_parent_path()) return fail("No parent directory for executable");
  auto found = platform::find_program_beside_exe("ffmpeg");
  // A Linux install takes ffmpeg from the system's packages (never PATH: a round can write there).
  if (!found) found = platform::find_trusted_program("ffmpeg");
  if (!found) {
    std::string message =
        fmt::format("Bundled ffmpeg not found beside the executable in {}", exe.parent_path().string());
    TV_ERROR(kLog, "{}", message);
    // Where else it was looked for, on a line of its own.
    std::string folders;
    for (const auto& folder : platform::trusted_program_folders())
      folders += (folders.empty() ? "" : ":") + folder.string();
    TV_ERROR(kLog, "ffmpeg is not in the system's program folders either ({})", folders);
    return fail(ErrorKind::not_found, std::move(message));
  }
  std::string path = text::utf8_lossy(found->string());
  if (found_line_allowed(path)) TV_INFO(kLog, "Using bundled ffmpeg from: {}", path);
  return path;
}

// The "file:" prefix and absolute path keep ffmpeg from taking a name for an option or a protocol:
// "a:b.wav" in /tmp becomes "file:/tmp/a:b.wav". A path that is not valid UTF-8 gives none.
std::optional<std::string> ffmpeg_path_argument(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::nullopt;
  std::string text = absolute.lexically_normal().string();
  if (!text::is_valid_utf8(text)) return std::nullopt;
  return "file:" + text;
}

Result<> ffmpeg_extract_audio(const std::filesystem::path& input, const std::filesystem::path& output) {
  // One channel of 16-bit samples at 16000 a second, so 32000 bytes of sound for each second of
  // video.
  return extract(input, output, {"-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le"}, "audio",
                 "Extracted video audio");
}

Result<> ffmpeg_extract_frame(const std::filesystem::path& input, const std::filesystem::path& output) {
  // Stops after one video frame; on the "-q:v" scale a lower number means better quality.
  return extract(input, output, {"-vframes", "1", "-q:v", "2"}, "frame", "Extracted video frame");
}

std::optional<std::string> creation_time_from_ffmpeg_output(std::string_view err) {
  for (std::string_view raw : text::text_file_lines(err)) {
    std::string_view line = text::trim_ascii(raw);
    if (!line.starts_with("creation_time")) continue;
    // The first colon ends the label, so those within the time stay in the value.
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string value(text::trim_ascii(line.substr(colon + 1)));
    // A line that fails here or in parsing is passed over and the search goes on, so a stream's
    // usable time can still serve after an unset one such as "0000-00-00".
    if (value.size() < 2 || !(value.starts_with("19") || value.starts_with("20"))) continue;
    if (timefmt::parse_rfc3339(value)) return value;
    std::string changed;
    // Second try for a time the parser refused, with a zero fraction dropped:
    // "2023-05-01T10:20:30.000000Z" becomes "2023-05-01T10:20:30Z".
    for (std::size_t i = 0; i < value.size();) {
      if (value.compare(i, 8, ".000000Z") == 0) {
        changed += 'Z';
        i += 8;
      } else {
        changed += value[i++];
      }
    }
    if (timefmt::parse_rfc3339(changed)) return changed;
  }
  return std::nullopt;
}

std::optional<double> duration_from_ffmpeg_output(std::string_view err) {
  for (std::string_view raw : text::text_file_lines(err)) {
    std::string_view line = text::trim_ascii(raw);
    if (!line.starts_with("Duration:")) continue;
    std::string_view rest = text::trim_ascii(line.substr(9));
    // Keeps what stands before the first comma: "Duration: 00:01:02.50, start: 0.000000" leaves
    // "00:01:02.50", which comes out as 0 * 3600 + 1 * 60 + 2.5 = 62.5 seconds.
    rest = text::trim_ascii(rest.substr(0, rest.find(',')));
    std::vector<std::string_view> parts;
    while (true) {
      auto colon = rest.find(':');
      parts.push_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    // The first "Duration:" line decides: "N/A" is a single part and ends the search with none.
    if (parts.size() != 3) return std::nullopt;
    auto h = parse_number(parts[0]), m = parse_number(parts[1]), s = parse_number(parts[2]);
    if (!h || !m || !s) return std::nullopt;
    return *h * 3600 + *m * 60 + *s;
  }
  return std::nullopt;
}

std::optional<std::string> ffmpeg_creation_time(const std::filesystem::path& path) {
  auto err = probe(path, false);
  // None covers a missing ffmpeg and a refused file as well as a file without the tag; the debug
  // lines below are written only when ffmpeg ran.
  if (!err) return std::nullopt;
  auto value = creation_time_from_ffmpeg_output(*err);
  if (value)
    TV_DEBUG(kLog, "Probed creation_time from {}: {}", path.string(), *value);
  else
    TV_DEBUG(kLog, "No creation_time metadata found in {}", path.string());
  return value;
}

std::optional<std::string> ffmpeg_creation_time(int fd) {
  // The /proc name is recognised in ffmpeg_input, which duplicates the descriptor, so `fd` stays
  // open and the caller's.
  return ffmpeg_creation_time(fmt::format("/proc/self/fd/{}", fd));
}

std::optional<double> ffmpeg_duration_seconds(const std::filesystem::path& path) {
  auto err = probe(path, true);
  if (!err) return std::nullopt;
  return duration_from_ffmpeg_output(*err);
}

}  // namespace tavrin::utils
