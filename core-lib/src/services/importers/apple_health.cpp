/*
 * Turns an Apple Health export, plain XML or a zip holding it, into a list of days. The file is
 * streamed through expat, whose callbacks hand element starts and ends to one ExportReader.
 * Records go straight into the day accumulator, while a workout is held open so that its nested
 * statistics and route can be merged before it is added. The reader's finish must come last, since
 * it adds a workout still open and assembles the days. An error in mid-stream is logged and the
 * days read up to there are still returned.
 */
#include "services/importers/apple_health.h"

#include <sys/stat.h>
#include <expat.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/log.h"
#include "services/importers/apple_health_archive.h"
#include "services/importers/breadcrumb_time.h"
#include "services/importers/health_accumulator.h"
#include "time/civil.h"
#include "utils/file_io.h"
#include "utils/private_temp_dir.h"

namespace tavrin::services::importers {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kHealthLog = "tavrin::services::importers::apple_health";
// Used both as the buffer size asked of expat and as the read length; it must fit the int that
// XML_ParseBuffer takes.
constexpr std::size_t kChunk = 1 << 16;

// --- small readers ---------------------------------------------------------------------------

// A decimal number written alone, as the export writes values; "inf" and "nan" read too.
std::optional<double> parse_number(std::string_view text) {
  // from_chars takes no leading plus, so one is dropped: "+5" reads as 5. "+-5" and "++5" keep
  // theirs and are refused.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars refuses what overflows; the value is then the infinity or zero it rounds to.
    value = std::strtod(std::string(text).c_str(), nullptr);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  // The whole text must be used up: "12 kg" stops after the 2 and gives nothing.
  if (end != text.data() + text.size()) return std::nullopt;
  return value;
}

// 1 to `max` digits at `pos`, advancing it.
std::optional<int> read_digits(std::string_view text, std::size_t& pos, std::size_t max) {
  // Digits beyond `max` stay unread, so the caller's next separator test fails on them: month
  // "123" reads as 12 and then meets "3" instead of "-". The largest `max` in use is 6, which
  // keeps the value far inside an int.
  std::size_t start = pos;
  int value = 0;
  while (pos < text.size() && pos - start < max && text[pos] >= '0' && text[pos] <= '9')
    value = value * 10 + (text[pos++] - '0');
  if (pos == start) return std::nullopt;
  return value;
}

// `pos` moves only on a match.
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
  // Each field needs just one digit, so "2024-3-5 7:05:09" is read too.
  auto day = read_digits(text, pos, 2);
  if (!day || !expect(text, pos, ' ')) return std::nullopt;
  auto hour = read_digits(text, pos, 2);
  if (!hour || !expect(text, pos, ':')) return std::nullopt;
  auto minute = read_digits(text, pos, 2);
  if (!minute || !expect(text, pos, ':')) return std::nullopt;
  auto second = read_digits(text, pos, 2);
  // Nothing may follow the seconds, so a fraction such as "09.5" is refused.
  if (!second || pos != text.size()) return std::nullopt;
  timefmt::DateTime dt{{*year, *month, *day}, *hour, *minute, *second, 0};
  // Digit counts alone would let month 13 or hour 99 through.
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
  // Without a closing quote the rest of the tag is kept, and parse_number decides whether it is a
  // number.
  if (quote != std::string_view::npos) rest = rest.substr(0, quote);
  return parse_number(rest);
}

// With a single usable point, both ends are that point.
struct RouteEnds {
  LatLon first;
  LatLon last;
};

// Scans the text for trkpt tags instead of parsing the XML. A point lacking a readable lat or lon
// is passed over, and a route with no usable point gives nothing.
std::optional<RouteEnds> gpx_route_ends(std::string_view text) {
  std::optional<RouteEnds> ends;
  std::size_t at = text.find("<trkpt");
  while (at != std::string_view::npos) {
    // 6 is the length of "<trkpt".
    const std::size_t body = at + 6;
    const std::size_t next = text.find("<trkpt", body);
    // The part ends at the next point at the latest, so a tag with no ">" cannot borrow the
    // coordinates of its neighbour.
    std::string_view part =
        text.substr(body, next == std::string_view::npos ? std::string_view::npos : next - body);
    const auto close = part.find('>');
    if (close != std::string_view::npos) part = part.substr(0, close);
    auto lat = gpx_attr_number(part, "lat");
    auto lon = gpx_attr_number(part, "lon");
    if (lat && lon) {
      const LatLon point{*lat, *lon};
      // The first usable point sets both ends; later ones move only `last`.
      if (!ends) ends = RouteEnds{point, point};
      ends->last = point;
    }
    at = next;
  }
  return ends;
}

// --- the stream ----------------------------------------------------------------------------

// The attributes written in one tag, copied; reused from element to element.
class Attributes {
 public:
  // expat passes names and values in turn, and `specified` counts both: two written attributes
  // give 4. Defaults from the DTD come after them and are left out. The strings are copied because
  // expat's pointers do not outlive the callback.
  void assign(const XML_Char** atts, int specified) {
    size_ = 0;
    for (int i = 0; i + 1 < specified && atts[i]; i += 2) {
      if (size_ == items_.size()) items_.emplace_back();
      items_[size_].first.assign(atts[i]);
      items_[size_].second.assign(atts[i + 1]);
      ++size_;
    }
  }
  // The pointer holds until the next assign. Slots past size_ are leftovers of an earlier, longer
  // tag and are not searched.
  const std::string* get(std::string_view name) const {
    // A later attribute of the same name replaces an earlier one.
    for (std::size_t i = size_; i-- > 0;)
      if (items_[i].first == name) return &items_[i].second;
    return nullptr;
  }
  // An absent attribute and an empty one look alike here; get tells them apart.
  std::string_view text(std::string_view name) const {
    const std::string* v = get(name);
    return v ? std::string_view(*v) : std::string_view();
  }
  bool empty() const { return size_ == 0; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
  std::size_t size_ = 0;
};

// Selects the branch of on_record that handles a record type.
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

// Only amount and sample read `metric`; for the other actions the default has no meaning.
struct RecordKind {
  RecordAction action;
  HealthMetric metric = HealthMetric::steps;
};

// The keys are views of string literals, so they stay valid as long as the table. Record types not
// listed here are ignored.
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

// A workout between its start and its end tag. `start` and `end` are epoch seconds, and `offset`
// is the UTC offset written with the start, without a colon.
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
  // The path the caller gave, even when the XML itself is read from an unpacked copy: routes are
  // looked up in this archive, or beside this file.
  fs::path input;
  bool archive = false;
};

// Holds at most one open workout; nested elements apply to it.
class ExportReader {
 public:
  explicit ExportReader(ExportOrigin origin) : origin_(std::move(origin)) {}

  void start_element(std::string_view name, const XML_Char** atts, int specified) {
    if (name == "Record") {
      attrs_.assign(atts, specified);
      on_record();
    } else if (name == "Workout") {
      attrs_.assign(atts, specified);
      on_workout();
    } else if (name == "WorkoutStatistics") {
      // on_workout_statistics uses workout_ unchecked, so statistics outside an open workout must
      // stop here.
      if (!workout_) return;
      attrs_.assign(atts, specified);
      on_workout_statistics();
    } else if (name == "FileReference") {
      if (!workout_) return;
      attrs_.assign(atts, specified);
      const std::string* path = attrs_.get("path");
      // With several .gpx references the last one counts.
      if (path && path->ends_with(".gpx")) workout_->route_path = *path;
    }
  }

  void end_element(std::string_view name) {
    if (name == "Workout") finish_workout();
  }

  std::vector<HealthDay> finish() {
    // Picks up a workout whose end was never reported to the reader, such as a self-closed last
    // one or one cut off by a parse error.
    finish_workout();
    return days_.assemble();
  }

 private:
  void on_record() {
    const auto& kinds = record_kinds();
    auto kind = kinds.find(attrs_.text("type"));
    if (kind == kinds.end()) return;
    auto start = parse_export_datetime(attrs_.text("startDate"));
    if (!start) return;
    auto end_time = parse_export_datetime(attrs_.text("endDate"));
    // An end that is missing, unreadable or before the start becomes the start: start 1000 with
    // end 900 gives 1000, so no span has a negative length.
    const std::int64_t end = std::max(end_time ? end_time->epoch : start->epoch, start->epoch);
    // NaN stands for a missing or unreadable value; the branches that need a number turn it away.
    const double value = parse_number(attrs_.text("value")).value_or(std::nan(""));
    const std::string_view unit = attrs_.text("unit");
    switch (kind->second.action) {
      case RecordAction::amount:
        // Written as a negated range so that NaN fails it along with zero, negative and infinite
        // values.
        if (!(value > 0.0 && value < INFINITY)) return;
        days_.add_amount(kind->second.metric, start->epoch, end, start->offset, attrs_.text("sourceName"),
                         value * unit_factor(unit));
        return;
      case RecordAction::sample:
        if (!std::isfinite(value)) return;
        days_.add_sample(kind->second.metric, start->epoch, end, start->offset, value);
        return;
      case RecordAction::resting:
        // Filed under the date as written in the export, not one derived from the epoch.
        if (std::isfinite(value)) days_.add_resting_heart_rate(start->date, value);
        return;
      case RecordAction::caffeine:
        // unit_factor turns grams into milligrams, so 0.08 g and 80 mg both give 80.
        if (std::isfinite(value)) push_event_span(*start, end, "caffeine", value * unit_factor(unit));
        return;
      case RecordAction::alcohol:
        if (std::isfinite(value)) push_event_span(*start, end, "alcohol", value);
        return;
      case RecordAction::fall:
        push_event_span(*start, end, "fall", std::nullopt);
        return;
      case RecordAction::mindful:
        push_event_span(*start, end, "mindful", std::nullopt);
        return;
      case RecordAction::toothbrushing:
        push_event_span(*start, end, "toothbrushing", std::nullopt);
        return;
      case RecordAction::handwashing:
        push_event_span(*start, end, "handwashing", std::nullopt);
        return;
      case RecordAction::sleep:
        // The value is text here, not a number. The prefix takes in every asleep variant and
        // leaves out values such as in bed or awake.
        if (attrs_.text("value").starts_with("HKCategoryValueSleepAnalysisAsleep"))
          days_.add_sleep(start->epoch, end, start->offset);
        return;
    }
  }

  // Both times are written with the start's offset, and the span belongs to the day it began, even
  // when it runs past midnight.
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
    // A self-closed workout is still open at this point, because on_end skips its end. Without
    // this call the new workout would overwrite it.
    finish_workout();
    if (attrs_.empty()) return;
    auto start = parse_export_datetime(attrs_.text("startDate"));
    // No workout is open after this return, so the nested elements of one without a usable start
    // are ignored too.
    if (!start) return;
    auto end = parse_export_datetime(attrs_.text("endDate"));
    OpenWorkout w;
    w.start = start->epoch;
    w.end = std::max(end ? end->epoch : start->epoch, start->epoch);
    w.offset = start->offset;
    if (const std::string* type = attrs_.get("workoutActivityType")) {
      w.activity = *type;
      // 21 is the length of the prefix: "HKWorkoutActivityTypeRunning" becomes "Running".
      for (auto at = w.activity.find("HKWorkoutActivityType"); at != std::string::npos;
           at = w.activity.find("HKWorkoutActivityType", at))
        w.activity.erase(at, 21);
    } else {
      w.activity = "Workout";
    }
    auto distance = parse_number(attrs_.text("totalDistance"));
    // Kept in metres; a zero, negative or unreadable total leaves the distance unset.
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
      // The larger figure wins and the two are not added, since both may describe the same
      // distance: a total of 5000 m with a sum of 5.2 km gives 5200.
      workout_->distance =
          std::max(workout_->distance.value_or(0.0), *sum * unit_factor(attrs_.text("unit")));
    } else if (type == "HKQuantityTypeIdentifierActiveEnergyBurned") {
      // Replaces the total from the workout's own tag; the last positive sum stays.
      workout_->energy = *sum;
    }
  }

  // Does nothing when no workout is open, so it can be called at each point where one may have
  // ended.
  void finish_workout() {
    if (!workout_) return;
    OpenWorkout w = std::move(*workout_);
    workout_.reset();
    // The day is the local one at the start, in the workout's own offset.
    const std::string day = local_date_and_slot(w.start, w.offset).first;
    Span span;
    span.kind = "workout";
    span.start = timestamp_rfc3339_with_offset(w.start, w.offset);
    span.end = timestamp_rfc3339_with_offset(w.end, w.offset);
    span.type = w.activity;
    if (w.distance) span.distance_m = round_saturating(*w.distance);
    if (w.energy) span.kcal = round_saturating(*w.energy);
    if (w.route_path) {
      // A route that cannot be read costs only the two end points; the workout is added all the
      // same.
      if (auto ends = route_ends(*w.route_path)) {
        span.route_start = ends->first;
        span.route_end = ends->last;
      }
    }
    days_.add_span(day, w.offset, std::move(span));
  }

  // Leading slashes are dropped because joining an absolute path to the export's folder would
  // discard that folder.
  std::optional<RouteEnds> route_ends(std::string_view route_path) const {
    while (route_path.starts_with('/')) route_path.remove_prefix(1);
    // A route must stay inside the export: a ".." component would reach any file on the disk.
    for (std::size_t at = 0; at <= route_path.size();) {
      // When no slash is left, the component runs to the end of the text, so a final ".." is
      // tested as well. Whole components are compared: "a..b" passes.
      const std::size_t slash = std::min(route_path.find('/', at), route_path.size());
      if (route_path.substr(at, slash - at) == "..") return std::nullopt;
      at = slash + 1;
    }
    std::optional<std::string> text;
    if (origin_.archive) {
      text = read_zip_entry_ending_with(origin_.input, route_path);
    } else {
      auto bytes =
          utils::file_io::read_utf8_text(origin_.input.parent_path() / fs::path(std::string(route_path)));
      if (!bytes) return std::nullopt;
      text = std::move(*bytes);
    }
    if (!text) return std::nullopt;
    return gpx_route_ends(*text);
  }

  ExportOrigin origin_;
  Attributes attrs_;
  std::optional<OpenWorkout> workout_;
  HealthAccumulator days_;
};

// `data` is the parser, not the reader, as stream_export asks for with XML_UseParserAsHandlerArg;
// the reader comes from the user data.
void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* parser = static_cast<XML_Parser>(data);
  auto* reader = static_cast<ExportReader*>(XML_GetUserData(parser));
  reader->start_element(name, atts, XML_GetSpecifiedAttributeCount(parser));
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  auto* parser = static_cast<XML_Parser>(data);
  // An empty-element tag reports an end of no bytes; only a written end tag closes a workout.
  if (XML_GetCurrentByteCount(parser) == 0) return;
  static_cast<ExportReader*>(XML_GetUserData(parser))->end_element(name);
}

// Lets the unique_ptr free the parser however stream_export is left.
struct ParserCloser {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// Streams the file through expat in fixed-size chunks. Only element starts and ends are
// handled: the inline DTD, text and comments go by, and external entities are never loaded.
std::expected<std::vector<HealthDay>, std::string> stream_export(const fs::path& xml, ExportOrigin origin) {
  struct stat st {};
  // Cleared so that a nonzero value after a failed open stems from this attempt; if it is still 0,
  // the error's own text is used.
  errno = 0;
  auto opened = utils::file_io::open_regular_file(xml, st);
  if (!opened)
    return std::unexpected("Failed to open XML: " + (errno ? std::string(std::strerror(errno)) : opened.error().to_string()));
  // From here the descriptor is closed by hand after the loop, so the loop has to be left with
  // break, not return.
  const int fd = opened->release();
  ExportReader reader(std::move(origin));
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserCloser> parser(XML_ParserCreate(nullptr));
  XML_SetUserData(parser.get(), &reader);
  XML_UseParserAsHandlerArg(parser.get());
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  for (;;) {
    // expat lends its own buffer, so the bytes are read straight into it without another copy.
    void* buffer = XML_GetBuffer(parser.get(), kChunk);
    if (!buffer) {
      TV_WARN(kHealthLog, "Apple Health XML parse error: {}",
              XML_ErrorString(XML_GetErrorCode(parser.get())));
      break;
    }
    ssize_t n = ::read(fd, buffer, kChunk);
    // An interrupted read has delivered nothing, so the round is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      TV_WARN(kHealthLog, "Apple Health XML parse error: {}", std::strerror(errno));
      break;
    }
    // The read of 0 bytes is passed on as the final chunk; that is how expat notices a document
    // that stops inside an element.
    if (XML_ParseBuffer(parser.get(), static_cast<int>(n), n == 0) == XML_STATUS_ERROR) {
      // expat counts columns from 0, hence the 1 added.
      TV_WARN(kHealthLog, "Apple Health XML parse error: {} at line {} column {}",
              XML_ErrorString(XML_GetErrorCode(parser.get())), XML_GetCurrentLineNumber(parser.get()),
              XML_GetCurrentColumnNumber(parser.get()) + 1);
      break;
    }
    if (n == 0) break;
  }
  ::close(fd);
  return reader.finish();
}

// The ending is compared without regard to case: "Export.ZIP" counts, while a file named just
// ".zip" does not.
bool is_archive_path(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == "zip";
}

}  // namespace

std::optional<ParsedExportTime> parse_export_datetime(std::string_view text) {
  const auto blank = text.rfind(' ');
  // The last blank parts the offset from the wall time: "2024-03-05 07:30:00 +0100" gives
  // "2024-03-05 07:30:00" and "+0100". An offset of "+01:00" loses its colon and ends up the same.
  if (blank == std::string_view::npos) return std::nullopt;
  std::string offset;
  for (char c : text.substr(blank + 1))
    if (c != ':') offset.push_back(c);
  auto wall = parse_wall_time(text.substr(0, blank));
  if (!wall) return std::nullopt;
  // The wall time is first taken as if it were UTC; subtracting the offset then gives the true
  // instant, so 07:30 at +0100 is 06:30 UTC.
  const std::int64_t utc_wall = timefmt::to_instant(*wall).seconds;
  // Braces evaluate their items from left to right, so the offset is parsed before it is moved
  // away; the order of the fields matters. The date stays the local one.
  return ParsedExportTime{fmt::format("{:04}-{:02}-{:02}", wall->date.year, wall->date.month, wall->date.day),
                          utc_wall - parse_utc_offset(offset), std::move(offset)};
}

// Brings distances to metres, grams to milligrams and durations to minutes: 90 s gives 1.5. A unit
// not listed counts as already right.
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

std::expected<std::vector<HealthDay>, std::string> read_apple_health_export(const std::string& path) {
  const fs::path input(path);
  if (!is_archive_path(input)) return stream_export(input, ExportOrigin{input, false});
  // Must live until stream_export returns, because the unpacked XML lies in this folder.
  auto scratch = utils::PrivateTempDir::create("quobel-health");
  if (!scratch) return std::unexpected("Failed to create temp dir: " + scratch.error());
  const fs::path xml = scratch->path() / "export.xml";
  if (auto copied = copy_export_xml_from_zip(input, xml); !copied) return std::unexpected(copied.error());
  // The origin is the zip, not the unpacked XML, since only export.xml is copied out and the
  // routes are read from the archive.
  return stream_export(xml, ExportOrigin{input, true});
}

}  // namespace tavrin::services::importers
