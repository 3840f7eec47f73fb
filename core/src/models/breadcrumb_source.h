// Breadcrumb sources: places from which traces of a person's days are imported. The kind of a
// source and its settings are an internally tagged enum under the key "type".
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"

namespace tavrin::models {
namespace breadcrumb {

using codec::field;

struct GitRepo {
  std::string path;
  std::optional<std::string> author_email;  // when set and not empty, only that author's commits
  // An unset author_email and an empty one are unequal here, though both mean no filter by author.
  friend bool operator==(const GitRepo&, const GitRepo&) = default;
};
// The one list of this type's keys, walked by whatever visitor is passed in; r is not const, so a
// visitor can fill the members as well as read them. The quoted names are the keys, apart from the
// member names, so changing one changes the format. The function stands in the type's own
// namespace, where argument-dependent lookup finds it. The types below follow the same pattern.
template <class V>
void describe(V& v, GitRepo& r) {
  v.record("GitRepo");
  v(field("path", r.path));
  v(field("author_email", r.author_email));
}

struct GitLogFile {
  std::string path;
  std::string repo_name;
  friend bool operator==(const GitLogFile&, const GitLogFile&) = default;
};
template <class V>
void describe(V& v, GitLogFile& r) {
  v.record("GitLogFile");
  v(field("path", r.path));
  v(field("repo_name", r.repo_name));
}

struct BrowserHistory {
  std::string browser;
  std::optional<std::string> profile_path;
  std::vector<std::string> exclude_patterns;
  friend bool operator==(const BrowserHistory&, const BrowserHistory&) = default;
};
template <class V>
void describe(V& v, BrowserHistory& r) {
  v.record("BrowserHistory");
  v(field("browser", r.browser));
  v(field("profile_path", r.profile_path));
  // The lists in these settings carry or_default(), which the plain text fields and the optional
  // ones do not; a new list needs the same mark to be treated like the others.
  v(field("exclude_patterns", r.exclude_patterns).or_default());
}

struct IMessage {
  std::vector<std::string> filter_contacts;
  friend bool operator==(const IMessage&, const IMessage&) = default;
};
template <class V>
void describe(V& v, IMessage& r) {
  v.record("IMessage");
  v(field("filter_contacts", r.filter_contacts).or_default());
}

struct AppleHealthExport {
  std::string path;
  friend bool operator==(const AppleHealthExport&, const AppleHealthExport&) = default;
};
template <class V>
void describe(V& v, AppleHealthExport& r) {
  v.record("AppleHealthExport");
  v(field("path", r.path));
}

struct SlackApi {
  std::string token;
  std::vector<std::string> channels;
  friend bool operator==(const SlackApi&, const SlackApi&) = default;
};
template <class V>
void describe(V& v, SlackApi& r) {
  v.record("SlackApi");
  // The key contains one of the words that is_secret_config_key looks for, so
  // sanitize_config_value masks this value in JSON that uses the key as written here.
  v(field("token", r.token));
  v(field("channels", r.channels).or_default());
}

struct Telegram {
  std::vector<std::string> filter_chats;
  friend bool operator==(const Telegram&, const Telegram&) = default;
};
template <class V>
void describe(V& v, Telegram& r) {
  v.record("Telegram");
  v(field("filter_chats", r.filter_chats).or_default());
}

struct WhatsApp {
  std::optional<std::string> store_path;
  std::vector<std::string> filter_chats;
  friend bool operator==(const WhatsApp&, const WhatsApp&) = default;
};
template <class V>
void describe(V& v, WhatsApp& r) {
  v.record("WhatsApp");
  v(field("store_path", r.store_path));
  v(field("filter_chats", r.filter_chats).or_default());
}

struct ChatExportFile {
  std::string path;
  std::string platform;
  std::string channel;
  friend bool operator==(const ChatExportFile&, const ChatExportFile&) = default;
};
template <class V>
void describe(V& v, ChatExportFile& r) {
  v.record("ChatExportFile");
  v(field("path", r.path));
  v(field("platform", r.platform));
  v(field("channel", r.channel));
}

struct Transactions {
  std::string path;
  std::string account_name;
  friend bool operator==(const Transactions&, const Transactions&) = default;
};
template <class V>
void describe(V& v, Transactions& r) {
  v.record("Transactions");
  v(field("path", r.path));
  v(field("account_name", r.account_name));
}

}  // namespace breadcrumb

// The kind of a breadcrumb source with its settings; variants in declaration order.
struct BreadcrumbSourceType {
  // The first alternative is what a default object holds: a GitRepo with an empty path, not an
  // empty state. Two values of different kinds are never equal, even with the same texts:
  // GitLogFile{"a", "b"} differs from Transactions{"a", "b"}. Putting a new kind first would
  // change the default.
  std::variant<breadcrumb::GitRepo, breadcrumb::GitLogFile, breadcrumb::BrowserHistory, breadcrumb::IMessage,
               breadcrumb::AppleHealthExport, breadcrumb::SlackApi, breadcrumb::Telegram,
               breadcrumb::WhatsApp, breadcrumb::ChatExportFile, breadcrumb::Transactions>
      kind;
  friend bool operator==(const BreadcrumbSourceType&, const BreadcrumbSourceType&) = default;
};

template <class V>
void describe(V& v, BreadcrumbSourceType& r) {
  // Only the key `type` and the variant are passed on; the kinds are named nowhere else in this
  // header than in the record() calls of their own describe functions.
  v.tagged("BreadcrumbSourceType", "type", r.kind);
}

struct BreadcrumbSource {
  std::string id;
  std::string identity_id;
  std::string account_id;
  // Without the initialiser a default-made source would hold an indeterminate bool. describe lists
  // this key without or_default(), unlike identity_id and account_id.
  bool enabled = false;
  BreadcrumbSourceType source_type;
  std::string label;
  std::optional<std::string> last_imported_at;  // timestamp text of the last successful import
  friend bool operator==(const BreadcrumbSource&, const BreadcrumbSource&) = default;
};

template <class V>
void describe(V& v, BreadcrumbSource& r) {
  using codec::field;
  v.record("BreadcrumbSource");
  v(field("id", r.id));
  v(field("identity_id", r.identity_id).or_default());
  v(field("account_id", r.account_id).or_default());
  v(field("enabled", r.enabled));
  v(field("source_type", r.source_type));
  v(field("label", r.label));
  v(field("last_imported_at", r.last_imported_at));
}

}  // namespace tavrin::models
