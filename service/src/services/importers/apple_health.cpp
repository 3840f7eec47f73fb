#include "services/importers/apple_health.h"

#include <expat.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "base/log.h"
#include "services/importers/apple_health_archive.h"
#include "services/importers/breadcrumb_time.h"
#include "services/importers/health_accumulator.h"
#include "text/case.h"
#include "time/civil.h"
#include "utils/files/file_io.h"

namespace tavrin::services::importers {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kHealthLog = "tavrin::services::importers::apple_health";
constexpr std::size_t kChunk = 1 << 16;
// A sample or amount over more than two days, or a night or workout over more than a week, is a
// clock fault: spread over five-minute slots it would fill thousands of days.
constexpr std::int64_t kLongestRecord = 48 * 3600;
constexpr std::int64_t kLongestSleepOrWorkout = 7 * 24 * 3600;
// An export.xml compresses some twenty times; far beyond that an entry is a bomb.
constexpr InflateLimits kExportInflate{std::uint64_t{1} << 36, 200, std::uint64_t{64} << 20};
// A route of a day-long walk at a point a second is some 20 MB.
constexpr InflateLimits kRouteInflate{std::uint64_t{64} << 20, 200, std::uint64_t{1} << 20};
// A point's tag never runs long; past this the text is no GPX point.
constexpr std::size_t kLongestPointTag = 4096;

// Bytes of the XML or of a route, piece by piece: the count read (0 at the end) or an error text.
using ChunkSource = std::function<Result<std::size_t>(char*, std::size_t)>;

// --- small readers ---------------------------------------------------------------------------

// A decimal number written alone, as the export writes values; "inf" and "nan" read too.
std::optional<double> parse_number(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars refuses what overflows; the value is then the infinity or zero it rounds to.
    value = std::strtod(std::string(text).c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (end != text.data() + text.size()) return std::nullopt;
  return value;
}

// 1 to `max` digits at `pos`, advancing it.
std::optional<int> read_digits(std::string_view text, std::size_t& pos, std::size_t max) {
  std::size_t start = pos;
  int value = 0;
  while (pos < text.size() && pos - start < max && text[pos] >= '0' && text[pos] <= '9')
    value = value * 10 + (text[pos++] - '0');
  if (pos == start) return std::nullopt;
  return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// "%Y-%m-%d %H:%M:%S" as a wall-clock time.
std::optional<timefmt::DateTime> parse_wall_time(std::string_view text) {
  std::size_t pos = 0;
  auto year = read_digits(text, pos, 6);
  if (!year || !expect(text, pos, '-')) return std::nullopt;
  auto month = read_digits(text, pos, 2);
  if (!month || !expect(text, pos, '-')) return std::nullopt;
  auto day = read_digits(text, pos, 2);
  if (!day || !expect(text, pos, ' ')) return std::nullopt;
  auto hour = read_digits(text, pos, 2);
  if (!hour || !expect(text, pos, ':')) return std::nullopt;
  auto minute = read_digits(text, pos, 2);
  if (!minute || !expect(text, pos, ':')) return std::nullopt;
  auto second = read_digits(text, pos, 2);
  if (!second || pos != text.size()) return std::nullopt;
  timefmt::DateTime dt{{*year, *month, *day}, *hour, *minute, *second, 0};
  if (!timefmt::is_valid(dt)) return std::nullopt;
  return dt;
}

// --- GPX route ends ------------------------------------------------------------------------

// The number in name="..." of a tag; only double-quoted values count.
std::optional<double> gpx_attr_number(std::string_view tag, std::string_view name) {
  const std::string needle = std::string(name) + "=\"";
  const auto at = tag.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = tag.substr(at + needle.size());
  const auto quote = rest.find('"');
  if (quote != std::string_view::npos) rest = rest.substr(0, quote);
  return parse_number(rest);
}

struct RouteEnds {
  LatLon first;
  LatLon last;
};

// The first and last complete points of a GPX text fed piece by piece: the text is cut at every
// "<trkpt", and a point's tag is what follows up to its first '>' or the next cut.
class GpxEndsScanner {
 public:
  void feed(std::string_view piece) {
    pending_.append(piece);
    std::size_t at = 0;
    for (;;) {
      if (!in_point_) {
        const auto open = pending_.find("<trkpt", at);
        if (open == std::string::npos) {
          // Keep what could be the start of a cut split across two pieces.
          at = std::max(at, pending_.size() > 5 ? pending_.size() - 5 : std::size_t{0});
          break;
        }
        in_point_ = true;
        at = open + 6;
      }
      const auto close = pending_.find('>', at);
      const auto next = pending_.find("<trkpt", at);
      const auto end = std::min(close, next);
      if (end == std::string::npos) {
        if (pending_.size() - at > kLongestPointTag) in_point_ = false, at = pending_.size();
        break;
      }
      take_point(std::string_view(pending_).substr(at, end - at));
      in_point_ = false;
      at = end;
    }
    pending_.erase(0, at);
  }

  std::optional<RouteEnds> finish() {
    if (in_point_) take_point(pending_);
    in_point_ = false;
    pending_.clear();
    return ends_;
  }

 private:
  void take_point(std::string_view tag) {
    auto lat = gpx_attr_number(tag, "lat");
    auto lon = gpx_attr_number(tag, "lon");
    if (!lat || !lon) return;
    const LatLon point{*lat, *lon};
    if (!ends_) ends_ = RouteEnds{point, point};
    ends_->last = point;
  }

  std::string pending_;
  bool in_point_ = false;
  std::optional<RouteEnds> ends_;
};

// The route ends of a whole source; none when it fails part way.
std::optional<RouteEnds> scan_route(const ChunkSource& source) {
  GpxEndsScanner scanner;
  std::string buffer(kChunk, '\0');
  for (;;) {
    auto n = source(buffer.data(), buffer.size());
    if (!n) return std::nullopt;
    if (*n == 0) break;
    scanner.feed(std::string_view(buffer.data(), *n));
  }
  return scanner.finish();
}

// A regular file opened for reading, never through a link and never blocking on a FIFO; the
// error text otherwise.
Result<int> open_regular(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) return fail(ErrorKind::invalid_input, "is a symbolic link");
    return fail(errno == ENOENT ? ErrorKind::not_found : ErrorKind::io, std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(ErrorKind::invalid_input, S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file");
  }
  return fd;
}

// Reads a descriptor piece by piece, bounded in total.
ChunkSource descriptor_source(int fd, std::uint64_t limit) {
  auto total = std::make_shared<std::uint64_t>(0);
  return [fd, limit, total](char* buffer, std::size_t size) -> Result<std::size_t> {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(ErrorKind::io, std::strerror(errno));
      *total += static_cast<std::uint64_t>(n);
      if (*total > limit) return fail(ErrorKind::invalid_input, "larger than its limit");
      return static_cast<std::size_t>(n);
    }
  };
}

// --- the stream ----------------------------------------------------------------------------

// The attributes written in one tag, copied; reused from element to element.
class Attributes {
 public:
  void assign(const XML_Char** atts, int specified) {
    size_ = 0;
    for (int i = 0; i + 1 < specified && atts[i]; i += 2) {
      if (size_ == items_.size()) items_.emplace_back();
      items_[size_].first.assign(atts[i]);
      items_[size_].second.assign(atts[i + 1]);
      ++size_;
    }
  }
  const std::string* get(std::string_view name) const {
    // A later attribute of the same name replaces an earlier one.
    for (std::size_t i = size_; i-- > 0;)
      if (items_[i].first == name) return &items_[i].second;
    return nullptr;
  }
  std::string_view text(std::string_view name) const {
    const std::string* v = get(name);
    return v ? std::string_view(*v) : std::string_view();
  }
  bool empty() const { return size_ == 0; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
  std::size_t size_ = 0;
};

enum class RecordAction : std::uint8_t {
  amount,
  sample,
  resting,
  caffeine,
  alcohol,
  fall,
  mindful,
  toothbrushing,
  handwashing,
  sleep
};

struct RecordKind {
  RecordAction action;
  HealthMetric metric = HealthMetric::steps;
};

const std::unordered_map<std::string_view, RecordKind>& record_kinds() {
  static const std::unordered_map<std::string_view, RecordKind> kinds = {
      {"HKQuantityTypeIdentifierStepCount", {RecordAction::amount, HealthMetric::steps}},
      {"HKQuantityTypeIdentifierDistanceWalkingRunning", {RecordAction::amount, HealthMetric::walk_m}},
      {"HKQuantityTypeIdentifierFlightsClimbed", {RecordAction::amount, HealthMetric::floors}},
      {"HKQuantityTypeIdentifierDistanceCycling", {RecordAction::amount, HealthMetric::cycle_m}},
      {"HKQuantityTypeIdentifierDistanceSwimming", {RecordAction::amount, HealthMetric::swim_m}},
      {"HKQuantityTypeIdentifierPushCount", {RecordAction::amount, HealthMetric::push}},
      {"HKQuantityTypeIdentifierDistanceWheelchair", {RecordAction::amount, HealthMetric::wheel_m}},
      {"HKQuantityTypeIdentifierDistanceDownhillSnowSports", {RecordAction::amount, HealthMetric::ski_m}},
      {"HKQuantityTypeIdentifierTimeInDaylight", {RecordAction::amount, HealthMetric::daylight_min}},
      {"HKQuantityTypeIdentifierHeartRate", {RecordAction::sample, HealthMetric::hr}},
      {"HKQuantityTypeIdentifierHeadphoneAudioExposure", {RecordAction::sample, HealthMetric::headphone_db}},
      {"HKQuantityTypeIdentifierEnvironmentalAudioExposure", {RecordAction::sample, HealthMetric::noise_db}},
      {"HKQuantityTypeIdentifierRestingHeartRate", {RecordAction::resting}},
      {"HKQuantityTypeIdentifierDietaryCaffeine", {RecordAction::caffeine}},
      {"HKQuantityTypeIdentifierNumberOfAlcoholicBeverages", {RecordAction::alcohol}},
      {"HKQuantityTypeIdentifierNumberOfTimesFallen", {RecordAction::fall}},
      {"HKCategoryTypeIdentifierMindfulSession", {RecordAction::mindful}},
      {"HKCategoryTypeIdentifierToothbrushingEvent", {RecordAction::toothbrushing}},
      {"HKCategoryTypeIdentifierHandwashingEvent", {RecordAction::handwashing}},
      {"HKCategoryTypeIdentifierSleepAnalysis", {RecordAction::sleep}},
  };
  return kinds;
}

struct OpenWorkout {
  std::optional<double> distance;
  std::optional<double> energy;
  std::string activity;
  std::string offset;
  std::string date;
  std::optional<std::string> route_path;
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// Where the export came from, for the route lookups.
struct ExportOrigin {
  fs::path input;
  bool archive = false;
};

// A timed event read inside a Correlation (a Food entry): the phone lists its records again at
// the top level, so it counts only when no top-level record is the same.
struct DeferredSpan {
  ParsedExportTime start;
  std::int64_t end = 0;
  std::string_view kind;
  std::optional<double> value;
};

class ExportReader {
 public:
  // Where the last element event began in the stream, for the guard on huge elements.
  void mark(std::int64_t at) { last_event_ = at; }
  std::int64_t last_event() const { return last_event_; }

  ExportReader(ExportOrigin origin, ImportTally& tally) : origin_(std::move(origin)), tally_(tally) {}

  void start_element(std::string_view name, const XML_Char** atts, int specified) {
    if (name == "Record") {
      attrs_.assign(atts, specified);
      ++tally_.read;
      on_record();
    } else if (name == "Correlation") {
      ++correlation_depth_;
    } else if (name == "Workout") {
      ++tally_.read;
      attrs_.assign(atts, specified);
      on_workout();
    } else if (name == "WorkoutStatistics") {
      if (!workout_) return;
      attrs_.assign(atts, specified);
      on_workout_statistics();
    } else if (name == "FileReference") {
      if (!workout_) return;
      attrs_.assign(atts, specified);
      const std::string* path = attrs_.get("path");
      if (path && path->ends_with(".gpx")) workout_->route_path = *path;
    }
  }

  // `written`: an end tag of its own, not the end of an empty-element tag.
  void end_element(std::string_view name, bool written) {
    if (name == "Correlation" && correlation_depth_ > 0) --correlation_depth_;
    if (written && name == "Workout") finish_workout();
  }

  std::vector<HealthDay> finish() {
    finish_workout();
    for (auto& [key, span] : deferred_spans_) {
      push_event_span(span.start, span.end, span.kind, span.value);
      ++tally_.imported;
    }
    deferred_spans_.clear();
    return days_.assemble();
  }

 private:
  // False when the record is dropped as a duplicate of one already counted.
  bool take_span_once(const ParsedExportTime& start, std::int64_t end, std::string_view kind,
                      std::optional<double> value) {
    std::string key;
    key.append(attrs_.text("type")).append("|").append(attrs_.text("startDate")).append("|");
    key.append(attrs_.text("endDate")).append("|").append(attrs_.text("value")).append("|");
    key.append(attrs_.text("unit")).append("|").append(attrs_.text("sourceName"));
    if (correlation_depth_ > 0) {
      if (!top_span_keys_.contains(key))
        deferred_spans_.try_emplace(std::move(key), DeferredSpan{start, end, kind, value});
      return false;
    }
    deferred_spans_.erase(key);
    top_span_keys_.insert(std::move(key));
    return true;
  }

  void event_span(const ParsedExportTime& start, std::int64_t end, std::string_view kind,
                  std::optional<double> value) {
    if (!take_span_once(start, end, kind, value)) return;
    push_event_span(start, end, kind, value);
    ++tally_.imported;
  }

  void on_record() {
    const auto& kinds = record_kinds();
    auto kind = kinds.find(attrs_.text("type"));
    if (kind == kinds.end()) {
      tally_.skip("untracked");
      return;
    }
    auto start = parse_export_datetime(attrs_.text("startDate"));
    if (!start) {
      tally_.skip("unreadable");
      return;
    }
    auto end_time = parse_export_datetime(attrs_.text("endDate"));
    const std::int64_t end = std::max(end_time ? end_time->epoch : start->epoch, start->epoch);
    const bool sleep = kind->second.action == RecordAction::sleep;
    if (end - start->epoch > (sleep ? kLongestSleepOrWorkout : kLongestRecord)) {
      tally_.skip("too long");
      return;
    }
    const double value = parse_number(attrs_.text("value")).value_or(std::nan(""));
    const std::string_view unit = attrs_.text("unit");
    // Events count once they are known not to repeat a top-level record; the rest count here.
    if (kind->second.action != RecordAction::caffeine && kind->second.action != RecordAction::alcohol &&
        kind->second.action != RecordAction::fall && kind->second.action != RecordAction::mindful &&
        kind->second.action != RecordAction::toothbrushing &&
        kind->second.action != RecordAction::handwashing)
      ++tally_.imported;
    switch (kind->second.action) {
      case RecordAction::amount:
        if (!(value > 0.0 && value < INFINITY)) return;
        days_.add_amount(kind->second.metric, start->epoch, end, start->offset, attrs_.text("sourceName"),
                         value * unit_factor(unit));
        return;
      case RecordAction::sample:
        if (!std::isfinite(value)) return;
        days_.add_sample(kind->second.metric, start->epoch, end, start->offset, value);
        return;
      case RecordAction::resting:
        if (std::isfinite(value)) days_.add_resting_heart_rate(start->date, value);
        return;
      case RecordAction::caffeine:
        if (std::isfinite(value)) event_span(*start, end, "caffeine", value * unit_factor(unit));
        return;
      case RecordAction::alcohol:
        if (std::isfinite(value)) event_span(*start, end, "alcohol", value);
        return;
      case RecordAction::fall:
        event_span(*start, end, "fall", std::nullopt);
        return;
      case RecordAction::mindful:
        event_span(*start, end, "mindful", std::nullopt);
        return;
      case RecordAction::toothbrushing:
        event_span(*start, end, "toothbrushing", std::nullopt);
        return;
      case RecordAction::handwashing:
        event_span(*start, end, "handwashing", std::nullopt);
        return;
      case RecordAction::sleep:
        if (attrs_.text("value").starts_with("HKCategoryValueSleepAnalysisAsleep"))
          days_.add_sleep(start->epoch, end, start->offset);
        return;
    }
  }

  void push_event_span(const ParsedExportTime& start, std::int64_t end, std::string_view kind,
                       std::optional<double> value) {
    Span span;
    span.kind = kind;
    span.start = timestamp_rfc3339_with_offset(start.epoch, start.offset);
    span.end = timestamp_rfc3339_with_offset(end, start.offset);
    span.value = value;
    days_.add_span(start.date, start.offset, std::move(span));
  }

  void on_workout() {
    finish_workout();
    if (attrs_.empty()) return;
    auto start = parse_export_datetime(attrs_.text("startDate"));
    if (!start) {
      tally_.skip("unreadable");
      return;
    }
    auto end = parse_export_datetime(attrs_.text("endDate"));
    OpenWorkout w;
    w.start = start->epoch;
    w.end = std::max(end ? end->epoch : start->epoch, start->epoch);
    if (w.end - w.start > kLongestSleepOrWorkout) {
      tally_.skip("too long");
      return;
    }
    ++tally_.imported;
    w.offset = start->offset;
    if (const std::string* type = attrs_.get("workoutActivityType")) {
      w.activity = *type;
      for (auto at = w.activity.find("HKWorkoutActivityType"); at != std::string::npos;
           at = w.activity.find("HKWorkoutActivityType", at))
        w.activity.erase(at, 21);
    } else {
      w.activity = "Workout";
    }
    auto distance = parse_number(attrs_.text("totalDistance"));
    if (distance && *distance > 0.0) w.distance = *distance * unit_factor(attrs_.text("totalDistanceUnit"));
    auto energy = parse_number(attrs_.text("totalEnergyBurned"));
    if (energy && *energy > 0.0) w.energy = *energy;
    workout_ = std::move(w);
  }

  void on_workout_statistics() {
    if (attrs_.empty()) return;
    auto sum = parse_number(attrs_.text("sum"));
    if (!sum || !(*sum > 0.0)) return;
    const std::string_view type = attrs_.text("type");
    if (type.size() >= 32 && type.starts_with("HKQuantityTypeIdentifierDistance")) {
      workout_->distance =
          std::max(workout_->distance.value_or(0.0), *sum * unit_factor(attrs_.text("unit")));
    } else if (type == "HKQuantityTypeIdentifierActiveEnergyBurned") {
      workout_->energy = *sum;
    }
  }

  void finish_workout() {
    if (!workout_) return;
    OpenWorkout w = std::move(*workout_);
    workout_.reset();
    const std::string day = local_date_and_slot(w.start, w.offset).first;
    Span span;
    span.kind = "workout";
    span.start = timestamp_rfc3339_with_offset(w.start, w.offset);
    span.end = timestamp_rfc3339_with_offset(w.end, w.offset);
    span.type = w.activity;
    if (w.distance) span.distance_m = round_saturating(*w.distance);
    if (w.energy) span.kcal = round_saturating(*w.energy);
    if (w.route_path) {
      if (auto ends = route_ends(*w.route_path)) {
        span.route_start = ends->first;
        span.route_end = ends->last;
      }
    }
    days_.add_span(day, w.offset, std::move(span));
  }

  std::optional<RouteEnds> route_ends(std::string_view route_path) {
    while (route_path.starts_with('/')) route_path.remove_prefix(1);
    // A route must stay inside the export: a ".." component would reach any file on the disk.
    for (std::size_t at = 0; at <= route_path.size();) {
      const std::size_t slash = std::min(route_path.find('/', at), route_path.size());
      if (route_path.substr(at, slash - at) == "..") return std::nullopt;
      at = slash + 1;
    }
    // Many workouts may name one oversized route; it is refused once, not inflated each time.
    const std::string key(route_path);
    if (refused_routes_.contains(key)) return std::nullopt;
    std::optional<RouteEnds> ends;
    bool refused = false;
    if (origin_.archive) {
      auto entry = ZipEntryStream::open(origin_.input, route_path, kRouteInflate, "not found");
      if (!entry) return std::nullopt;
      bool too_large = false;
      ends = scan_route([&](char* buffer, std::size_t size) {
        auto n = entry->read(buffer, size);
        if (!n && n.error().is(ErrorKind::invalid_input)) too_large = true;
        return n;
      });
      refused = too_large;
    } else {
      auto fd = open_regular(origin_.input.parent_path() / fs::path(key));
      if (!fd) return std::nullopt;
      bool too_large = false;
      auto read = descriptor_source(*fd, kRouteInflate.max_bytes);
      ends = scan_route([&](char* buffer, std::size_t size) {
        auto n = read(buffer, size);
        if (!n && n.error().is(ErrorKind::invalid_input)) too_large = true;
        return n;
      });
      ::close(*fd);
      refused = too_large;
    }
    if (refused) {
      refused_routes_.insert(key);
      tally_.skip("route too large");
    }
    return ends;
  }

  ExportOrigin origin_;
  ImportTally& tally_;
  Attributes attrs_;
  std::optional<OpenWorkout> workout_;
  HealthAccumulator days_;
  int correlation_depth_ = 0;
  std::unordered_set<std::string> top_span_keys_;
  std::unordered_map<std::string, DeferredSpan> deferred_spans_;
  std::unordered_set<std::string> refused_routes_;
  std::int64_t last_event_ = 0;
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* parser = static_cast<XML_Parser>(data);
  auto* reader = static_cast<ExportReader*>(XML_GetUserData(parser));
  reader->mark(XML_GetCurrentByteIndex(parser));
  reader->start_element(name, atts, XML_GetSpecifiedAttributeCount(parser));
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  auto* parser = static_cast<XML_Parser>(data);
  // An empty-element tag reports an end of no bytes; only a written end tag closes a workout.
  auto* reader = static_cast<ExportReader*>(XML_GetUserData(parser));
  reader->mark(XML_GetCurrentByteIndex(parser));
  reader->end_element(name, XML_GetCurrentByteCount(parser) != 0);
}

struct ParserCloser {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// Streams the XML through expat in fixed-size chunks. Only element starts and ends are handled:
// the inline DTD, text and comments go by, and external entities are never loaded. A damaged or
// cut-off stream is an error: what was read before the damage is not the export, and written
// over earlier notes it would lose their figures.
Result<std::vector<HealthDay>> stream_export(const ChunkSource& source, ExportOrigin origin,
                                             ImportTally& tally) {
  const bool archive = origin.archive;
  ExportReader reader(std::move(origin), tally);
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserCloser> parser(XML_ParserCreate(nullptr));
  XML_SetUserData(parser.get(), &reader);
  XML_UseParserAsHandlerArg(parser.get());
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  auto failed = [](ErrorKind kind, std::string cause) {
    std::string text = "Apple Health XML parse error: " + cause;
    TV_WARN(kHealthLog, "{}", text);
    return fail(kind, std::move(text));
  };
  // Expat reads a token cut by a chunk's end again from its start with each new chunk, so one
  // huge element (an attribute of hundreds of MB) would take time by the square of its size. No
  // element of an export comes near this; a stretch this long without one is refused.
  constexpr std::int64_t kLongestElement = std::int64_t{4} << 20;
  std::int64_t fed = 0;
  for (;;) {
    void* buffer = XML_GetBuffer(parser.get(), kChunk);
    if (!buffer) return failed(ErrorKind::other, XML_ErrorString(XML_GetErrorCode(parser.get())));
    auto n = source(static_cast<char*>(buffer), kChunk);
    if (!n && archive) {
      // The entry did not inflate (damaged, or past its limit): its copy failed, not the XML.
      std::string text = "Failed to extract xml: " + n.error().to_string();
      TV_WARN(kHealthLog, "{}", text);
      return fail(n.error().kind(), std::move(text));
    }
    if (!n) return failed(n.error().kind(), n.error().to_string());
    if (XML_ParseBuffer(parser.get(), static_cast<int>(*n), *n == 0) == XML_STATUS_ERROR)
      return failed(
          ErrorKind::malformed,
          fmt::format("{} at line {} column {}", XML_ErrorString(XML_GetErrorCode(parser.get())),
                      XML_GetCurrentLineNumber(parser.get()), XML_GetCurrentColumnNumber(parser.get()) + 1));
    if (*n == 0) break;
    fed += static_cast<std::int64_t>(*n);
    if (fed - reader.last_event() > kLongestElement)
      return failed(ErrorKind::malformed, fmt::format("an element runs on for more than {} MiB after byte {}",
                                                      kLongestElement >> 20, reader.last_event()));
  }
  return reader.finish();
}

bool is_archive_path(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return text::ascii_lower(name.substr(dot + 1)) == "zip";
}

}  // namespace

std::optional<ParsedExportTime> parse_export_datetime(std::string_view text) {
  const auto blank = text.rfind(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::string offset;
  for (char c : text.substr(blank + 1))
    if (c != ':') offset.push_back(c);
  auto wall = parse_wall_time(text.substr(0, blank));
  if (!wall) return std::nullopt;
  const std::int64_t utc_wall = timefmt::to_instant(*wall).seconds;
  return ParsedExportTime{fmt::format("{:04}-{:02}-{:02}", wall->date.year, wall->date.month, wall->date.day),
                          utc_wall - parse_utc_offset(offset), std::move(offset)};
}

double unit_factor(std::string_view unit) {
  if (unit == "km" || unit == "g") return 1000.0;
  if (unit == "mi") return 1609.344;
  if (unit == "yd") return 0.9144;
  if (unit == "ft") return 0.3048;
  if (unit == "cm") return 0.01;
  if (unit == "h" || unit == "hr") return 60.0;
  if (unit == "s") return 1.0 / 60.0;
  return 1.0;
}

Result<std::vector<HealthDay>> read_apple_health_export(const std::string& path, ImportTally* tally) {
  ImportTally own_tally;
  ImportTally& counts = tally ? *tally : own_tally;
  counts.unit = "records";
  const fs::path input(path);
  if (!is_archive_path(input)) {
    auto fd = open_regular(input);
    if (!fd) return fail(std::move(fd.error()).context("Failed to open XML"));
    auto days =
        stream_export(descriptor_source(*fd, kExportInflate.max_bytes), ExportOrigin{input, false}, counts);
    ::close(*fd);
    return days;
  }
  // Read from the archive as it inflates: no copy of a export of hundreds of megabytes is made.
  auto entry =
      ZipEntryStream::open(input, "export.xml", kExportInflate, "export.xml not found in zip archive");
  if (!entry) return fail(std::move(entry.error()));
  return stream_export([&](char* buffer, std::size_t size) { return entry->read(buffer, size); },
                       ExportOrigin{input, true}, counts);
}

}  // namespace tavrin::services::importers
