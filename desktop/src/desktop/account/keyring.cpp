/*
 * Keeps secrets in the Secret Service through libsecret's blocking calls and turns each failure
 * into an Error. Every operation takes the mutex, gets the shared connection from connect(), which
 * first makes sure a session bus exists, and then works on the items that search() finds by
 * `target`. Storing removes the old items before it creates the new one. A failed search drops the
 * connection so that the next call makes a new one. account_keyring() picks between this keyring
 * and one set by a test.
 */
#include "desktop/account/keyring.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tavrin::desktop::account {

namespace {

// Items are matched by `target` alone, so an item another tool stored under the same target
// (secret-tool, an older build) is found and replaced too.
const SecretSchema* item_schema() {
  // Built once and kept for the whole process, since libsecret is handed a pointer to it. Zero
  // initialisation leaves the attribute after `target` without a name, which is how libsecret
  // finds the end of the list.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.quobel.Account";
    // Without this flag libsecret would also compare the schema name, and items stored under
    // another schema would be missed.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0].name = "target";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A list of items, each held; released with the list.
struct ItemList {
  GList* items = nullptr;
  ItemList() = default;
  ItemList(ItemList&& other) noexcept : items(std::exchange(other.items, nullptr)) {}
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

std::unexpected<Error> unavailable(std::string why) {
  return fail(ErrorKind::unavailable, "no keyring answers: " + why);
}

// Prefers GLib's own message and uses `what` when there is no error or it has no text. It only
// reads `error`; the caller still frees it.
std::unexpected<Error> unavailable(const GError* error, std::string_view what) {
  return unavailable(error && error->message ? std::string(error->message) : std::string(what));
}

// Why no session bus can be reached, when none can; GLib would otherwise start one of its own
// through X11 (dbus-launch), which is no keyring the person unlocked.
std::optional<std::string> no_session_bus() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return std::nullopt;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    struct stat st {};
    const std::string bus = (std::filesystem::path(run) / "bus").string();
    if (::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return std::nullopt;
  }
  return std::string("there is no D-Bus session");
}

class SecretServiceKeyring final : public Keyring {
 public:
  Result<std::optional<std::string>> lookup(std::string_view target) override {
    std::lock_guard lock(mu_);
    auto service = connect();
    if (!service) return fail(std::move(service.error()));
    auto found = search(*service, target);
    if (!found) return fail(std::move(found.error()));
    // An item whose secret the search could not load is locked (a proxy may not know it yet).
    SecretItem* newest = nullptr;
    std::unique_ptr<SecretValue, ValueUnref> newest_value;
    // Remembered so that "there is an item but it is locked" is not mistaken for "there is no
    // item". It matters only if no item could be read: one readable item is enough for an answer.
    bool locked = false;
    for (GList* l = found->items; l; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      std::unique_ptr<SecretValue, ValueUnref> value(
          secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item));
      if (!value) {
        locked = true;
        continue;
      }
      // The comparison is strict, so of two items modified in the same second the one listed first
      // stays. Its value is kept along with it, so the secret returned belongs to the item chosen.
      if (!newest || secret_item_get_modified(item) > secret_item_get_modified(newest)) {
        newest = item;
        newest_value = std::move(value);
      }
    }
    if (!newest) {
      if (locked) return unavailable("the keyring is locked");
      return std::optional<std::string>();
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(newest_value.get(), &length);
    // Built from pointer and length, so a zero byte inside the secret does not cut it short.
    return std::optional<std::string>(std::string(bytes ? bytes : "", bytes ? length : 0));
  }

  Result<void> store(std::string_view target, std::string_view label, std::string_view secret) override {
    std::lock_guard lock(mu_);
    auto service = connect();
    if (!service) return fail(std::move(service.error()));
    GError* raw = nullptr;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        *service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    GErrorPtr error(raw);
    if (error) return dropped(error.get(), "the keyring did not answer");
    if (!collection) return unavailable("the keyring has no default collection");
    // Checked before anything is removed, so a store refused because of a locked default
    // collection leaves the earlier secret in place.
    if (secret_collection_get_locked(collection.get())) return unavailable("the keyring is locked");
    if (auto removed = remove_items(*service, target); !removed) return removed;
    // The table is created without free functions and keeps bare pointers, so these strings must
    // live as long as it does. Declared before it, they are destroyed after it.
    const std::string target_text(target), label_text(label);
    std::unique_ptr<GHashTable, HashUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("target"),
                        const_cast<char*>(target_text.c_str()));
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), item_schema(), attributes.get(),
                                                        label_text.c_str(), value.get(),
                                                        SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
    // `raw` was still null going into the create call, since an earlier error has already
    // returned. Whatever the call set is now owned and freed here.
    error.reset(raw);
    if (!item)
      return fail(ErrorKind::io, "the keyring did not keep the item: " +
                                     std::string(error ? error->message : "no reason given"));
    return {};
  }

  Result<void> remove(std::string_view target) override {
    std::lock_guard lock(mu_);
    auto service = connect();
    if (!service) return fail(std::move(service.error()));
    return remove_items(*service, target);
  }

 private:
  // The service's shared proxy with a session open; held by libsecret, not by the caller.
  Result<SecretService*> connect() {
    if (auto why = no_session_bus()) return unavailable(*why);
    if (!service_) {
      GError* raw = nullptr;
      // An open session is needed before secrets can be transferred. A failure leaves service_
      // null, so the next call tries again.
      service_.reset(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
      GErrorPtr error(raw);
      if (!service_) return unavailable(error.get(), "the Secret Service did not answer");
    }
    return service_.get();
  }

  // Forgets the connection after a failure, so a keyring that comes back later is reached.
  std::unexpected<Error> dropped(const GError* error, std::string_view what) {
    service_.reset();
    secret_service_disconnect();
    return unavailable(error, what);
  }

  Result<ItemList> search(SecretService* service, std::string_view target) {
    const std::string target_text(target);
    std::unique_ptr<GHashTable, HashUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("target"),
                        const_cast<char*>(target_text.c_str()));
    GError* raw = nullptr;
    Result<ItemList> found(std::in_place);
    // No SECRET_SEARCH_UNLOCK: a locked item stays locked and its secret unread, never a prompt.
    found->items = secret_service_search_sync(
        service, item_schema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &raw);
    GErrorPtr error(raw);
    if (error) return dropped(error.get(), "the keyring did not answer");
    return found;
  }

  // Expects mu_ to be held. store() calls this and not remove(), which would lock the same
  // non-recursive mutex again. It stops at the first item that cannot be deleted; those before it
  // are already gone.
  Result<void> remove_items(SecretService* service, std::string_view target) {
    auto found = search(service, target);
    if (!found) return fail(std::move(found.error()));
    for (GList* l = found->items; l; l = l->next) {
      GError* raw = nullptr;
      if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &raw)) {
        GErrorPtr error(raw);
        return fail(ErrorKind::io, "the keyring did not remove the item: " +
                                       std::string(error ? error->message : "no reason given"));
      }
    }
    return {};
  }

  // Guards service_ and is held through the blocking calls, so a slow keyring makes other threads
  // wait.
  std::mutex mu_;
  GObjectPtr<SecretService> service_;
};

// Not owned: whoever sets it keeps the keyring alive until null is set again.
std::atomic<Keyring*> test_keyring{nullptr};

}  // namespace

Keyring& secret_service_keyring() {
  // Never destroyed: a thread may still ask it while the process exits.
  static auto* keyring = new SecretServiceKeyring;
  return *keyring;
}

Keyring& account_keyring() {
  if (Keyring* k = test_keyring.load()) return *k;
  return secret_service_keyring();
}

void use_keyring_for_tests(Keyring* keyring) {
  test_keyring.store(keyring);
}

}  // namespace tavrin::desktop::account
