/*
 * Stores, looks up and clears secrets through libsecret's asynchronous password calls. Each method
 * allocates a state with the key, its schema and the caller's callback, and passes it along as
 * user data; the completion lambda takes it back into a unique_ptr, so it is freed once the
 * callback has returned. Completions never touch the store object, and calls share no state.
 */
#include "platform/gio/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "platform/gio/gobject_util.h"

namespace sonalto::platform::gio {
namespace {

// libsecret keeps the schema by pointer for the call; each call owns one with its key.
struct Call {
  SecretKey key;
  SecretSchema schema{};
  explicit Call(const SecretKey& secret_key) : key(secret_key) {
    // Borrowed from the member copy, not from the argument, so the caller's key may go away while
    // the call runs.
    schema.name = key.schema.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {key.attribute.c_str(), SECRET_SCHEMA_ATTRIBUTE_STRING};
    // A null name ends the attribute list: a schema has exactly one attribute.
    schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }
  // The schema points into the key: never moved.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
};

template <class Done>
struct Pending {
  Call call;
  Done done;
};

}  // namespace

void GioSecretStore::store(const SecretKey& key, std::string label, std::string secret,
                           std::function<void(Result)> done) {
  using State = Pending<std::function<void(Result)>>;
  // The Call is constructed directly inside the aggregate, which is how a type without copy or
  // move can be a member here.
  auto* state = new State{Call(key), std::move(done)};
  // The trailing arguments are attribute name and value pairs, closed by the last null.
  secret_password_store(
      &state->call.schema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<State> pending(static_cast<State*>(data));
        GError* error = nullptr;
        if (!secret_password_store_finish(result, &error)) {
          return pending->done(std::unexpected(take_error(error)));
        }
        pending->done({});
      },
      state, state->call.key.attribute.c_str(), state->call.key.value.c_str(), nullptr);
}

void GioSecretStore::lookup(const SecretKey& key, std::function<void(Found)> done) {
  using State = Pending<std::function<void(Found)>>;
  auto* state = new State{Call(key), std::move(done)};
  secret_password_lookup(
      &state->call.schema, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<State> pending(static_cast<State*>(data));
        GError* error = nullptr;
        gchar* found = secret_password_lookup_finish(result, &error);
        // Checked before the pointer, which is null both on failure and when nothing is stored;
        // only the latter becomes an empty optional.
        if (error) return pending->done(std::unexpected(take_error(error)));
        if (!found) return pending->done(std::optional<std::string>());
        // Copied out because libsecret's buffer has to go back through secret_password_free, which
        // wipes it.
        std::string secret = found;
        secret_password_free(found);
        pending->done(std::optional<std::string>(std::move(secret)));
      },
      state, state->call.key.attribute.c_str(), state->call.key.value.c_str(), nullptr);
}

void GioSecretStore::clear(const SecretKey& key, std::function<void(Result)> done) {
  using State = Pending<std::function<void(Result)>>;
  auto* state = new State{Call(key), std::move(done)};
  secret_password_clear(
      &state->call.schema, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<State> pending(static_cast<State*>(data));
        GError* error = nullptr;
        // Nothing to remove is no failure.
        if (!secret_password_clear_finish(result, &error) && error) {
          return pending->done(std::unexpected(take_error(error)));
        }
        pending->done({});
      },
      state, state->call.key.attribute.c_str(), state->call.key.value.c_str(), nullptr);
}

}  // namespace sonalto::platform::gio
