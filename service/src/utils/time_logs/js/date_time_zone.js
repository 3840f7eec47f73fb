// Time zones by name: IANA names and links (from the zone table), fixed UTC offsets and a few
// names people write in logs. Zones are unpacked on first use and kept.

class InvalidDateTimeZoneException extends Error {
  constructor(message) {
    super(message);
    this.name = "InvalidDateTimeZoneException";
  }
}

// The clock of one zone. Offsets are seconds east of UTC; `times` are the instants at which
// `offsets[index[k]]` starts; `rule` takes over after the last of them.
class ZoneRules {
  constructor(name, offsets, times, index, rule) {
    this.name = name;
    this.offsets = offsets;
    this.times = times;
    this.index = index;
    this.rule = rule;
  }

  static fixed(name, offset) {
    return new ZoneRules(name, [offset], [], [], null);
  }

  // `blob` is one entry of TIME_ZONE_DATA: "offsets|transitions|rule".
  static unpack(name, blob) {
    var parts = blob.split("|");
    if (parts.length !== 3) throw new Error("Corrupt time-zone data for \"" + name + "\"");
    var offsets = parts[0].split(",").map(function (o) { return parseInt(o, 36); });
    var times = [];
    var index = [];
    var re = /(-?[0-9a-z]+)([A-Z])/g;
    var m;
    var at = 0;
    while ((m = re.exec(parts[1])) !== null) {
      at = times.length === 0 ? parseInt(m[1], 36) : at + parseInt(m[1], 36);
      times.push(at);
      index.push(m[2].charCodeAt(0) - 65);
    }
    return new ZoneRules(name, offsets, times, index, parsePosixTzRule(parts[2]));
  }

  offsetAt(seconds) {
    var times = this.times;
    if (times.length === 0) return this.rule ? posixRuleOffsetAt(this.rule, seconds) : this.offsets[0];
    if (seconds < times[0]) return this.offsets[0];
    if (seconds >= times[times.length - 1] && this.rule) return posixRuleOffsetAt(this.rule, seconds);
    return this.offsets[this.index[this.firstTransitionAfter(seconds) - 1]];
  }

  // Index of the first listed transition after `seconds` (the count when there is none).
  firstTransitionAfter(seconds) {
    var lo = 0;
    var hi = this.times.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (this.times[mid] <= seconds) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  // Clock changes in (from, to]: [{at, offset}], each changing the offset.
  transitionsBetween(from, to) {
    var found = [];
    var zone = this;
    var current = this.offsetAt(from);
    var push = function (at, offset) {
      if (at <= from || at > to) return;
      if (found.length > 0 && found[found.length - 1].at === at) {
        found.pop();
        current = found.length > 0 ? found[found.length - 1].offset : zone.offsetAt(from);
      }
      if (offset !== current) {
        found.push({ at: at, offset: offset });
        current = offset;
      }
    };
    var k = this.firstTransitionAfter(from);
    for (; k < this.times.length && this.times[k] <= to; k++) push(this.times[k], this.offsets[this.index[k]]);
    if (this.rule && this.rule.start !== null) {
      var ruleFrom = this.times.length > 0 ? Math.max(from, this.times[this.times.length - 1]) : from;
      var first = civilFieldsFromSeconds(ruleFrom).year - 1;
      var last = civilFieldsFromSeconds(to).year + 1;
      for (var y = first; y <= last; y++) {
        posixRuleTransitions(this.rule, y).forEach(function (t) {
          if (t.at > ruleFrom) push(t.at, t.offset);
        });
      }
    }
    return found;
  }

  // The instant at which the zone's clock shows `local` (wall-clock seconds read as UTC). A wall
  // time that the clock skips is read with the offset before the jump; one that it shows twice
  // gives its first pass.
  localToInstant(local) {
    // A zone whose clock never changes (UTC, a fixed offset) has one offset for every instant.
    if (this.times.length === 0 && (this.rule === null || this.rule.start === null)) return local - this.offsetAt(local);
    var from = local - 3 * 86400;
    var segments = [{ start: -Infinity, offset: this.offsetAt(from) }];
    this.transitionsBetween(from, local + 3 * 86400).forEach(function (t) {
      segments.push({ start: t.at, offset: t.offset });
    });
    var k;
    for (k = 0; k < segments.length; k++) {
      var end = k + 1 < segments.length ? segments[k + 1].start : Infinity;
      var candidate = local - segments[k].offset;
      if (candidate >= segments[k].start && candidate < end) return candidate;
    }
    for (k = 0; k + 1 < segments.length; k++) {
      if (local - segments[k].offset >= segments[k + 1].start &&
          local - segments[k + 1].offset < segments[k + 1].start) {
        return local - segments[k].offset;
      }
    }
    return local - this.offsetAt(local);
  }
}

var unpackedTimeZones = {};

var TIME_ZONE_ALIASES = Object.freeze({
  "GMT-6": "-06:00",
  "UTC-6": "-06:00",
  "UTC-06": "-06:00",
  "Orlando": "America/New_York",
  "Las Vegas/GMT-8": "-08:00",
  "Austin/GMT-6": "-06:00",
  "US/San Francisco": "America/Los_Angeles",
});

class DateTimeZone {
  constructor(name) {
    this.name = DateTimeZone.interpretTimezoneString(name);
  }

  // Names people write in logs, mapped to what they mean; then "-06:00" by its database name.
  static interpretTimezoneString(name) {
    var aliases = TIME_ZONE_ALIASES;
    var result = Object.prototype.hasOwnProperty.call(aliases, name) ? aliases[name] : name;
    return result === "-06:00" ? "Etc/GMT+6" : result;
  }

  // Seconds east of UTC of a fixed-offset name ("+05:30", "-0800", "02"), or null.
  static fixedOffsetSeconds(name) {
    var m = /^([+-])?(\d\d):?(\d\d)?$/.exec(name);
    if (!m) return null;
    var seconds = Number(m[2]) * 3600 + Number(m[3] || 0) * 60;
    return m[1] === "-" ? -seconds : seconds;
  }

  // The normalised name of an offset: sign, two-digit hours, ":", two-digit minutes.
  static offsetName(seconds) {
    var minutes = Math.abs(seconds) / 60;
    return (seconds < 0 ? "-" : "+") + padNumber(Math.floor(minutes / 60), 2) + ":" + padNumber(minutes % 60, 2);
  }

  getName() {
    return this.name;
  }

  // The zone's rules; throws InvalidDateTimeZoneException for an empty or unknown name.
  getTimeZoneInfo() {
    var name = this.name;
    if (name === undefined || name === null || name === "") {
      throw new InvalidDateTimeZoneException("Time zone not set");
    }
    if (Object.prototype.hasOwnProperty.call(unpackedTimeZones, name)) return unpackedTimeZones[name];
    var rules;
    if (Object.prototype.hasOwnProperty.call(TIME_ZONE_NAMES, name)) {
      rules = ZoneRules.unpack(name, TIME_ZONE_DATA[TIME_ZONE_NAMES[name]]);
    } else {
      var offset = DateTimeZone.fixedOffsetSeconds(name);
      if (offset === null) throw new InvalidDateTimeZoneException("Unknown time zone \"" + name + "\".");
      rules = ZoneRules.fixed(name, offset);
    }
    unpackedTimeZones[name] = rules;
    return rules;
  }
}
