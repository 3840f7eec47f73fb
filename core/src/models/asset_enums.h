// The closed word sets of an asset note's frontmatter. Each value has exactly one word; the
// table order is the order of the words in "unknown variant" errors. A word outside a set is
// always an error, never a fallback value.
#pragma once

#include <array>
#include <string_view>

#include "codec/describe.h"

namespace tavrin::models {

using codec::EnumWord;

// Pending comes first, so a value-initialised AssetStatus is Pending.
enum class AssetStatus { Pending, Processing, Done, Failed };
// The argument's value is ignored; its type alone picks the overload, which lets the enums of this
// header share one function name. std::array deduces its length from the rows, four here, so a new
// row needs no count changed. The compiler does not check that an enumerator has a row, so a new
// one must be added here by hand.
constexpr auto describe_enum(AssetStatus) {
  using E = AssetStatus;
  return std::array{EnumWord<E>{E::Pending, "pending"}, EnumWord<E>{E::Processing, "processing"},
                    EnumWord<E>{E::Done, "done"}, EnumWord<E>{E::Failed, "failed"}};
}
// Also chosen by argument type. The text is a hand-written copy of the type name, so renaming the
// enum does not change it.
constexpr std::string_view enum_name(AssetStatus) {
  return "AssetStatus";
}

// NotApplicable is a stored word of its own, `not_applicable`, and differs from leaving the key
// out of the note.
enum class VisualStatus { Pending, Processing, Done, Failed, NotApplicable };
constexpr auto describe_enum(VisualStatus) {
  using E = VisualStatus;
  return std::array{EnumWord<E>{E::Pending, "pending"}, EnumWord<E>{E::Processing, "processing"},
                    EnumWord<E>{E::Done, "done"}, EnumWord<E>{E::Failed, "failed"},
                    EnumWord<E>{E::NotApplicable, "not_applicable"}};
}
constexpr std::string_view enum_name(VisualStatus) {
  return "VisualStatus";
}

// The VisualStatus set plus Cancelled. The two are separate types with no conversion between them,
// and `cancelled` is a word for audio only.
enum class AudioStatus { Pending, Processing, Done, Failed, NotApplicable, Cancelled };
constexpr auto describe_enum(AudioStatus) {
  using E = AudioStatus;
  return std::array{EnumWord<E>{E::Pending, "pending"},
                    EnumWord<E>{E::Processing, "processing"},
                    EnumWord<E>{E::Done, "done"},
                    EnumWord<E>{E::Failed, "failed"},
                    EnumWord<E>{E::NotApplicable, "not_applicable"},
                    EnumWord<E>{E::Cancelled, "cancelled"}};
}
constexpr std::string_view enum_name(AudioStatus) {
  return "AudioStatus";
}

// There is no in-progress value here, so `processing`, valid for the asset, visual and audio
// states, is an unknown word for triage.
enum class TriageStatus { Pending, Done, Failed };
constexpr auto describe_enum(TriageStatus) {
  using E = TriageStatus;
  return std::array{EnumWord<E>{E::Pending, "pending"}, EnumWord<E>{E::Done, "done"},
                    EnumWord<E>{E::Failed, "failed"}};
}
constexpr std::string_view enum_name(TriageStatus) {
  return "TriageStatus";
}

// Reviewed and AutoReviewed are distinct values: a test for Reviewed alone misses notes marked
// `auto_reviewed`.
enum class ReviewStatus { Unreviewed, Reviewed, AutoReviewed, Skipped };
constexpr auto describe_enum(ReviewStatus) {
  using E = ReviewStatus;
  return std::array{EnumWord<E>{E::Unreviewed, "unreviewed"}, EnumWord<E>{E::Reviewed, "reviewed"},
                    EnumWord<E>{E::AutoReviewed, "auto_reviewed"}, EnumWord<E>{E::Skipped, "skipped"}};
}
constexpr std::string_view enum_name(ReviewStatus) {
  return "ReviewStatus";
}

enum class VoiceSource { AppleVoiceMemos, AppRecorded, MediaFolder, CliImported, LegacyDocumentsFolder };
constexpr auto describe_enum(VoiceSource) {
  using E = VoiceSource;
  // The last row breaks the pattern of the others: LegacyDocumentsFolder is written
  // `documents_folder`, without the prefix. Deriving words from enumerator names would therefore
  // fail for this set.
  return std::array{EnumWord<E>{E::AppleVoiceMemos, "apple_voice_memos"},
                    EnumWord<E>{E::AppRecorded, "app_recorded"}, EnumWord<E>{E::MediaFolder, "media_folder"},
                    EnumWord<E>{E::CliImported, "cli_imported"},
                    EnumWord<E>{E::LegacyDocumentsFolder, "documents_folder"}};
}
constexpr std::string_view enum_name(VoiceSource) {
  return "VoiceSource";
}

// Waiting is split by direction, so a bare `pending` is not a word of this set.
enum class SyncStatus { Synced, PendingOutbound, PendingInbound, Conflict, Failed };
constexpr auto describe_enum(SyncStatus) {
  using E = SyncStatus;
  return std::array{EnumWord<E>{E::Synced, "synced"}, EnumWord<E>{E::PendingOutbound, "pending_outbound"},
                    EnumWord<E>{E::PendingInbound, "pending_inbound"}, EnumWord<E>{E::Conflict, "conflict"},
                    EnumWord<E>{E::Failed, "failed"}};
}
constexpr std::string_view enum_name(SyncStatus) {
  return "SyncStatus";
}

// `synced` is also a word of SyncStatus, but the types are unrelated; the key being read decides
// which table applies.
enum class DateSource { Original, Manual, Synced };
constexpr auto describe_enum(DateSource) {
  using E = DateSource;
  return std::array{EnumWord<E>{E::Original, "original"}, EnumWord<E>{E::Manual, "manual"},
                    EnumWord<E>{E::Synced, "synced"}};
}
constexpr std::string_view enum_name(DateSource) {
  return "DateSource";
}

// Unknown is an ordinary value with its own word, `unknown`. It does not absorb unlisted words:
// `telegram`, for example, is still an error.
enum class DetectedOrigin {
  Camera,
  Screenshot,
  Whatsapp,
  Messages,
  Airdrop,
  CloudShared,
  PhotoStream,
  Unknown
};
constexpr auto describe_enum(DetectedOrigin) {
  using E = DetectedOrigin;
  return std::array{EnumWord<E>{E::Camera, "camera"},
                    EnumWord<E>{E::Screenshot, "screenshot"},
                    EnumWord<E>{E::Whatsapp, "whatsapp"},
                    EnumWord<E>{E::Messages, "messages"},
                    EnumWord<E>{E::Airdrop, "airdrop"},
                    EnumWord<E>{E::CloudShared, "cloud_shared"},
                    EnumWord<E>{E::PhotoStream, "photo_stream"},
                    EnumWord<E>{E::Unknown, "unknown"}};
}
constexpr std::string_view enum_name(DetectedOrigin) {
  return "DetectedOrigin";
}

// No value stands for "no intent"; the record expresses that by leaving its optional empty.
enum class AssetIntent { Memory, Task, Reminder, Reference, Temporary, Archive };
constexpr auto describe_enum(AssetIntent) {
  using E = AssetIntent;
  return std::array{EnumWord<E>{E::Memory, "memory"},       EnumWord<E>{E::Task, "task"},
                    EnumWord<E>{E::Reminder, "reminder"},   EnumWord<E>{E::Reference, "reference"},
                    EnumWord<E>{E::Temporary, "temporary"}, EnumWord<E>{E::Archive, "archive"}};
}
constexpr std::string_view enum_name(AssetIntent) {
  return "AssetIntent";
}

}  // namespace tavrin::models
