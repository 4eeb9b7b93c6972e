/*
 * Keeps secrets in the desktop's Secret Service through libsecret and reports each outcome as a
 * status number. A public operation first asks statusWhileUnresponsive, which answers timedOut at
 * once after an earlier timeout; otherwise the matching Now method does the work and noted records
 * a new timeout. Each Now method makes one Session, which must be opened before use and whose
 * single deadline covers all its calls. The record of unresponsiveness is shared with a background
 * check, so it has its own mutex.
 */
#include "Platform/Linux/LibsecretSecretStore.h"

#include <chrono>
#include <condition_variable>
#include <libsecret/secret.h>
#include <mutex>
#include <thread>

namespace {

// With SECRET_SCHEMA_NONE libsecret matches the schema name as well as the attributes, so renaming
// the schema would hide the items already stored. The null entry ends the attribute list.
const SecretSchema schema = {"app.zorvan.Zorvan.Secret",
                             SECRET_SCHEMA_NONE,
                             {
                                 {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                             },
                             0,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr};

// Cancels the operation's D-Bus calls once the time limit has passed.
class Deadline {
public:
    explicit Deadline(int ms) : m_cancellable(g_cancellable_new())
    {
        // Started in the body, when the mutex, the condition and the flag already exist.
        m_thread = std::thread([this, ms] {
            std::unique_lock lock(m_mutex);
            // False only if the time ran out with m_finished still unset. The predicate also
            // covers spurious wakeups and an operation that finishes before the thread starts
            // waiting.
            if (!m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        });
    }
    ~Deadline()
    {
        {
            // Setting the flag under the lock keeps the notification from falling between the
            // thread's test and its wait, which would hold up the join until the time limit.
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        // The thread may still be cancelling, so the cancellable is released only after the join.
        m_thread.join();
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    GCancellable *cancellable() const { return m_cancellable; }

private:
    GCancellable *m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Frees the error at the end of the scope. GLib expects a null error on entry, so one holder may
// serve several calls only as long as none has failed.
struct ErrorHolder {
    GError *error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
    GError **out() { return &error; }
};

// Cancelled counts as a timeout because the Deadline is what cancels these calls. A null error
// matches nothing.
bool isTimeout(const GError *error)
{
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

bool isMissingObject(const GError *error)
{
    return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
}

// The status of a failed call after the service was reached.
int statusFor(const GError *error)
{
    if (isTimeout(error))
        return LibsecretSecretStore::timedOut;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return SecretStore::interactionNotAllowed;
    if (error && (error->domain == G_IO_ERROR || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED)))
        return LibsecretSecretStore::noSecretService;
    // A call that failed without setting an error also ends here.
    return LibsecretSecretStore::serviceFailure;
}

// One operation: the service, the item attributes and a shared deadline.
class Session {
public:
    explicit Session(const SecretStore::Query &query)
        : m_deadline(LibsecretSecretStore::callTimeLimitMs), m_service(query.service.toUtf8()),
          m_account(query.account.toUtf8()), m_attributes(g_hash_table_new(g_str_hash, g_str_equal))
    {
        // The table stores bare pointers and copies nothing, so both byte arrays must stay
        // unchanged for as long as it is used.
        g_hash_table_insert(m_attributes, const_cast<char *>("service"), m_service.data());
        g_hash_table_insert(m_attributes, const_cast<char *>("account"), m_account.data());
    }
    ~Session()
    {
        g_hash_table_unref(m_attributes);
        if (m_secretService)
            g_object_unref(m_secretService);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Connects to the Secret Service; the status when that fails.
    int open()
    {
        ErrorHolder error;
        m_secretService = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable(), error.out());
        if (m_secretService)
            return SecretStore::success;
        // Before the service is reached, every failure but a timeout means there is no service, so
        // statusFor isn't used.
        return isTimeout(error.error) ? LibsecretSecretStore::timedOut : LibsecretSecretStore::noSecretService;
    }

    // The matching items (never unlocking any), or the status of the failure.
    int search(bool all, bool loadSecrets, GList **items)
    {
        int flags = SECRET_SEARCH_NONE;
        // Without this flag libsecret returns at most one match.
        if (all)
            flags |= SECRET_SEARCH_ALL;
        if (loadSecrets)
            flags |= SECRET_SEARCH_LOAD_SECRETS;
        ErrorHolder error;
        *items = secret_service_search_sync(m_secretService, &schema, m_attributes, SecretSearchFlags(flags),
                                            cancellable(), error.out());
        if (error.error)
            return statusFor(error.error);
        // Success therefore guarantees at least one item, and findNow uses the first without a
        // check.
        if (!*items)
            return SecretStore::itemNotFound;
        // One locked match refuses the whole operation: with three matches and only the second
        // locked, none is touched. The list stays filled in that case, so callers free it whatever
        // the status.
        for (GList *item = *items; item; item = item->next) {
            if (secret_item_get_locked(SECRET_ITEM(item->data)))
                return SecretStore::interactionNotAllowed;
        }
        return SecretStore::success;
    }

    SecretService *service() const { return m_secretService; }
    GHashTable *attributes() const { return m_attributes; }
    GCancellable *cancellable() const { return m_deadline.cancellable(); }

private:
    // Declared first, so the clock starts before the rest of the session is set up and the
    // cancellable outlives the other members.
    Deadline m_deadline;
    QByteArray m_service;
    QByteArray m_account;
    GHashTable *m_attributes;
    SecretService *m_secretService = nullptr;
};

void freeItems(GList *items)
{
    g_list_free_full(items, g_object_unref);
}

// The content type follows the bytes: valid UTF-8 is stored as text, anything else as binary.
// Given a length, g_utf8_validate also rejects a zero byte, so such data counts as binary. The
// caller must unref the value.
SecretValue *secretValue(const QByteArray &data)
{
    const bool text = g_utf8_validate(data.constData(), data.size(), nullptr);
    return secret_value_new(data.constData(), data.size(), text ? "text/plain" : "application/octet-stream");
}

} // namespace

// The mutex guards both flags. unresponsive makes operations return early, and checking keeps a
// second check from starting while one runs.
struct LibsecretSecretStore::Responsiveness {
    std::mutex mutex;
    bool unresponsive = false;
    bool checking = false;
};

LibsecretSecretStore::LibsecretSecretStore(const QString &label)
    : m_label(label), m_responsiveness(std::make_shared<Responsiveness>())
{
}

// Returns nothing when the operation may go ahead. After one call has timed out, the next gets
// timedOut without waiting and starts a check; later calls also get timedOut, without another
// thread, until a check ends with a different status. The call that starts the check doesn't
// benefit from it.
std::optional<int> LibsecretSecretStore::statusWhileUnresponsive(const Query &query)
{
    std::lock_guard lock(m_responsiveness->mutex);
    if (!m_responsiveness->unresponsive)
        return std::nullopt;
    if (!m_responsiveness->checking) {
        m_responsiveness->checking = true;
        // The check owns what it uses, so it may outlive this store.
        std::thread([responsiveness = m_responsiveness, query] {
            // Runs without the lock, so callers aren't held up meanwhile, and loads no secret. Any
            // status but timedOut, even itemNotFound, shows that the service answers again.
            const int status = findNow(query, false).status;
            std::lock_guard lock(responsiveness->mutex);
            responsiveness->checking = false;
            if (status != timedOut)
                responsiveness->unresponsive = false;
        }).detach();
    }
    return timedOut;
}

// Only ever sets the flag; clearing it is left to the background check. The status is passed
// through so that callers can return it directly.
int LibsecretSecretStore::noted(int status)
{
    if (status == timedOut) {
        std::lock_guard lock(m_responsiveness->mutex);
        m_responsiveness->unresponsive = true;
    }
    return status;
}

SecretStore::FindResult LibsecretSecretStore::find(const Query &query, bool returnData)
{
    if (const auto status = statusWhileUnresponsive(query))
        return {*status, std::nullopt};
    FindResult result = findNow(query, returnData);
    noted(result.status);
    return result;
}

SecretStore::FindResult LibsecretSecretStore::findNow(const Query &query, bool returnData)
{
    Session session(query);
    if (int status = session.open(); status != success)
        return {status, std::nullopt};
    GList *items = nullptr;
    int status = session.search(false, returnData, &items);
    FindResult result{status, std::nullopt};
    if (status == success && returnData) {
        // The item may come without a loaded secret; the result is then success with no data.
        if (SecretValue *value = secret_item_get_secret(SECRET_ITEM(items->data))) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            // Copies the bytes, which belong to the value and may vanish with the unref below.
            result.data = QByteArray(bytes, qsizetype(length));
            secret_value_unref(value);
        }
    }
    freeItems(items);
    return result;
}

int LibsecretSecretStore::update(const Query &query, const QByteArray &data)
{
    if (const auto status = statusWhileUnresponsive(query))
        return *status;
    return noted(updateNow(query, data));
}

int LibsecretSecretStore::updateNow(const Query &query, const QByteArray &data)
{
    Session session(query);
    if (int status = session.open(); status != success)
        return status;
    GList *items = nullptr;
    int status = session.search(true, false, &items);
    SecretValue *value = secretValue(data);
    // Every match gets the new value, up to the first failure, and nothing is rolled back: if the
    // second of three fails, the first has the new value and the third keeps the old. The items
    // share the session's deadline, so a long list has no more time than a short one.
    for (GList *item = items; status == success && item; item = item->next) {
        ErrorHolder error;
        if (!secret_item_set_secret_sync(SECRET_ITEM(item->data), value, session.cancellable(), error.out()))
            status = statusFor(error.error);
    }
    secret_value_unref(value);
    freeItems(items);
    return status;
}

int LibsecretSecretStore::add(const Query &query, const QByteArray &data, Accessibility)
{
    if (const auto status = statusWhileUnresponsive(query))
        return *status;
    return noted(addNow(query, data));
}

int LibsecretSecretStore::addNow(const Query &query, const QByteArray &data)
{
    Session session(query);
    if (int status = session.open(); status != success)
        return status;
    ErrorHolder error;
    SecretCollection *collection = secret_collection_for_alias_sync(
        session.service(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, session.cancellable(), error.out());
    if (!collection) {
        // A null collection without an error means that no collection has the default alias, which
        // is reported just like a missing object.
        if (!error.error || isMissingObject(error.error))
            return noDefaultCollection;
        return statusFor(error.error);
    }
    int status = success;
    // Tested before anything is created, in line with search, which refuses locked items too.
    if (secret_collection_get_locked(collection)) {
        status = interactionNotAllowed;
    } else {
        SecretValue *value = secretValue(data);
        const QByteArray label = m_label.toUtf8();
        // SECRET_ITEM_CREATE_NONE doesn't replace an item with the same attributes, so adding
        // twice can leave two. This is why updateNow and removeNow go through all matches. The
        // error holder can be reused because the lookup above succeeded.
        SecretItem *item = secret_item_create_sync(collection, &schema, session.attributes(), label.constData(), value,
                                                   SECRET_ITEM_CREATE_NONE, session.cancellable(), error.out());
        secret_value_unref(value);
        if (item)
            g_object_unref(item);
        else
            status = isMissingObject(error.error) ? noDefaultCollection : statusFor(error.error);
    }
    g_object_unref(collection);
    return status;
}

int LibsecretSecretStore::remove(const Query &query)
{
    if (const auto status = statusWhileUnresponsive(query))
        return *status;
    return noted(removeNow(query));
}

int LibsecretSecretStore::removeNow(const Query &query)
{
    Session session(query);
    if (int status = session.open(); status != success)
        return status;
    GList *items = nullptr;
    int status = session.search(true, false, &items);
    // Stops at the first failure, and items deleted by then stay deleted; a repeated call searches
    // anew and finds only the rest. With no match the status is itemNotFound and the loop doesn't
    // run.
    for (GList *item = items; status == success && item; item = item->next) {
        ErrorHolder error;
        if (!secret_item_delete_sync(SECRET_ITEM(item->data), session.cancellable(), error.out()))
            status = statusFor(error.error);
    }
    freeItems(items);
    return status;
}
