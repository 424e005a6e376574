// Plain function interface of the signal communication layer: client contexts,
// signal group information, group caches, byte access and notification
// configuration.
//
// A client opens a context in one domain, looks its signal groups up by name,
// creates a cache of the groups it consumes and refreshes that cache with
// SignalComm_SignalGroupCache_Retrieve, which takes one consistent snapshot of
// all the cache's groups. Every group carries exactly one signal, the group's
// byte array, which SignalComm_Signal_GetByteArray copies out and
// SignalComm_Signal_GetByteArrayBuffer hands out in place.
//
// Ownership: the layer owns everything that it hands out by pointer. Group
// information stays valid while the layer knows the group; a cache entry, its
// signal and its bytes stay valid while the cache exists, and the bytes and
// status flags change only when that cache is retrieved again.
//
// Threads: every function may be called from any thread. The functions of one
// cache (retrieval, reads and destruction) are meant to be called from one
// thread at a time, since a retrieval changes the bytes that earlier reads
// handed out; a read takes no lock of the layer's, so a cache must not be
// destroyed while another thread reads it.
// Notifications are delivered on the layer's own thread; a notification
// callback may call any function of this interface, including
// SignalComm_DestroyContext of its own context.
//
// Results: every function returns a signed 32-bit result, SIGNAL_COMM_OK (0) on
// success and one of the negative SignalComm_Result values on failure. On
// failure nothing is written through the output arguments unless a function
// says otherwise.
#ifndef SIGNAL_COMM_SIGNAL_COMM_H
#define SIGNAL_COMM_SIGNAL_COMM_H

#include <cstddef>
#include <cstdint>

extern "C" {

// Handles are unsigned integers of pointer width. 0 is never a valid handle.
using SignalComm_Name_t = std::uintptr_t;              // a signal group or signal
using SignalComm_Context_t = std::uintptr_t;           // a client context
using SignalComm_SignalGroupCache_t = std::uintptr_t;  // a group cache

enum SignalComm_Result : std::int32_t {
    SIGNAL_COMM_OK = 0,
    // A pointer argument is null, a string is empty, or a value argument is not
    // one the function accepts. Fix the call.
    SIGNAL_COMM_ERROR_INVALID_ARGUMENT = -1,
    // The context or cache handle does not exist (never created, or destroyed).
    // Do not use the handle again.
    SIGNAL_COMM_ERROR_INVALID_HANDLE = -2,
    // A group name is not a group of the context's domain. The producer has not
    // declared the group, or the client asks for the wrong name.
    SIGNAL_COMM_ERROR_UNKNOWN_GROUP = -3,
    // The index is not below the number of groups of the cache.
    SIGNAL_COMM_ERROR_INDEX_OUT_OF_RANGE = -4,
    // The group's bytes do not fit into the buffer; nothing was copied. The
    // size argument tells how many bytes are needed.
    SIGNAL_COMM_ERROR_BUFFER_TOO_SMALL = -5,
    // The signal is null or not a signal of the given cache. Pass the signal of
    // an entry obtained from that cache.
    SIGNAL_COMM_ERROR_UNKNOWN_SIGNAL = -6,
};

enum SignalComm_SignalGroupNotificationConfig : std::uint32_t {
    SIGNAL_GROUP_NOTIFICATION_CONFIG_DISABLED = 0,  // never notify
    SIGNAL_GROUP_NOTIFICATION_CONFIG_UPDATED = 1,   // every publication (the default)
    SIGNAL_GROUP_NOTIFICATION_CONFIG_MODIFIED = 3,  // publications that change the bytes
    SIGNAL_GROUP_NOTIFICATION_CONFIG_MASK = 0xFFFF,
};

// Bits of SignalComm_SignalGroup::status_flags, as of the cache's latest
// retrieval.
enum SignalComm_SignalGroupStatusFlags : std::uint32_t {
    // The group was published since the cache's previous retrieval.
    SIGNAL_GROUP_STATUS_VALUE_UPDATED = 1,
    // The group's bytes differ from those of the cache's previous retrieval
    // (the first published value always counts as modified).
    SIGNAL_GROUP_STATUS_VALUE_MODIFIED = 2,
    // The group was never published; its bytes are all zero.
    SIGNAL_GROUP_STATUS_VALUE_INITIAL = 4,
};

// Kind in bits 24 to 31, size in bytes below.
enum SignalComm_ValueTypeAndSize : std::uint32_t {
    SIGNAL_COMM_VALUE_SINT8 = 1,
    SIGNAL_COMM_VALUE_SINT16 = 2,
    SIGNAL_COMM_VALUE_SINT32 = 4,
    SIGNAL_COMM_VALUE_SINT64 = 8,
    SIGNAL_COMM_VALUE_UINT8 = 0x01000001,
    SIGNAL_COMM_VALUE_UINT16 = 0x01000002,
    SIGNAL_COMM_VALUE_UINT32 = 0x01000004,
    SIGNAL_COMM_VALUE_UINT64 = 0x01000008,
    SIGNAL_COMM_VALUE_FLOAT32 = 0x02000004,
    SIGNAL_COMM_VALUE_FLOAT64 = 0x02000008,
    SIGNAL_COMM_VALUE_BOOL = 0x03000001,
    SIGNAL_COMM_VALUE_UINT8_N = 0x04000000,  // byte array of any length
};

enum SignalComm_DataValidationScheme : std::uint32_t {
    SIGNAL_COMM_DATA_VALIDATION_SCHEME_INVALID = 0,
    SIGNAL_COMM_DATA_VALIDATION_SCHEME_CONSTANT = 1,
    SIGNAL_COMM_DATA_VALIDATION_SCHEME_RANGE = 2,
    SIGNAL_COMM_DATA_VALIDATION_SCHEME_ENUMERATION = 3,
    SIGNAL_COMM_DATA_VALIDATION_SCHEME_LAST = 4,
};

struct SignalComm_SignalValue {
    SignalComm_ValueTypeAndSize type_size;
    void* data_p;
};

struct SignalComm_Signal {
    SignalComm_Name_t name;
    SignalComm_SignalValue* value_p;
};

struct SignalComm_ValidationData {
    SignalComm_DataValidationScheme scheme;
    std::size_t data_length;
    SignalComm_SignalValue* value_p;
};

// This layer validates nothing and has no default values: both pointers are
// null.
struct SignalComm_SignalInfo {
    SignalComm_ValidationData* validation_data_p;
    SignalComm_Signal* default_value_signal_p;
};

struct SignalComm_SignalGroupInfo {
    SignalComm_Name_t name;
    std::uint32_t nbr_of_signals;  // always 1
    SignalComm_SignalInfo* signal_info_p;
};

// One entry of a cache. nbr_of_signals is 1 and signals_p points at the
// group's byte array signal, whose value_p->data_p is the cache's copy of the
// bytes.
struct SignalComm_SignalGroup {
    SignalComm_Name_t name;
    std::uint16_t status_flags;  // SignalComm_SignalGroupStatusFlags
    std::uint32_t nbr_of_signals;
    SignalComm_Signal* signals_p;
};

// Called on the layer's thread with the names of all groups that were
// published (and pass the context's notification configuration) since the
// previous call for the same context, each name once. The array is valid during
// the call only.
using SignalComm_NotificationCallback = void (*)(const SignalComm_Name_t* names, std::size_t count,
                                                 void* user_data);

// Opens a client context in `domain`. `callback` must not be null; `user_data`
// is passed to it unchanged and may be null. The domain need not have groups
// yet. On success *context is set.
std::int32_t SignalComm_CreateContext(const char* client_name, const char* domain,
                                      SignalComm_NotificationCallback callback, void* user_data,
                                      SignalComm_Context_t* context);

// Looks up `count` groups of the context's domain by name: entry k of `infos`
// describes names[k]. Either all names are found and all entries are written,
// or the call fails (SIGNAL_COMM_ERROR_UNKNOWN_GROUP) and writes none.
std::int32_t SignalComm_GetSignalGroupInfo(SignalComm_Context_t context, const char* const* names,
                                           std::size_t count,
                                           const SignalComm_SignalGroupInfo** infos);

// Creates a cache of `count` groups of the context's domain, in the given
// order (a name may be given more than once). `options` and `reserved` must be
// 0. Before its first retrieval every entry is INITIAL with zero bytes. The
// cache does not depend on the context after creation.
std::int32_t SignalComm_SignalGroupCache_Create(SignalComm_Context_t context, std::uint32_t options,
                                                std::uint32_t reserved,
                                                const SignalComm_Name_t* names, std::size_t count,
                                                SignalComm_SignalGroupCache_t* cache);

// Gives entry `index` of the cache; it stays valid while the cache exists.
std::int32_t SignalComm_SignalGroupCache_GetByIndex(SignalComm_SignalGroupCache_t cache,
                                                    std::size_t index,
                                                    const SignalComm_SignalGroup** group);

// Takes one consistent snapshot of all groups of the cache and sets every
// entry's status flags. Copies only the groups published since the previous
// retrieval; allocates nothing.
std::int32_t SignalComm_SignalGroupCache_Retrieve(SignalComm_SignalGroupCache_t cache);

// Copies the bytes of `signal` (an entry's signal of this cache) into `buffer`
// and sets *size to their number. If they do not fit into `capacity` bytes,
// nothing is copied, *size is set to the number needed and the result is
// SIGNAL_COMM_ERROR_BUFFER_TOO_SMALL.
std::int32_t SignalComm_Signal_GetByteArray(SignalComm_SignalGroupCache_t cache,
                                            const SignalComm_Signal* signal, std::size_t capacity,
                                            std::uint8_t* buffer, std::size_t* size);

// Gives the cache's own bytes of `signal` and their number, without copying.
// They stay valid until the next retrieval or the destruction of the cache.
std::int32_t SignalComm_Signal_GetByteArrayBuffer(SignalComm_SignalGroupCache_t cache,
                                                  const SignalComm_Signal* signal,
                                                  const std::uint8_t** data, std::size_t* length);

// Sets when the context is notified of the group `name` of its domain.
// Names already waiting for delivery stay queued, except that DISABLED also
// drops the group from the context's pending batch.
std::int32_t SignalComm_SetNotificationConfig(SignalComm_Context_t context, SignalComm_Name_t name,
                                              SignalComm_SignalGroupNotificationConfig config);

// Releases the cache and sets *cache to 0. `reserved` must be 0.
std::int32_t SignalComm_SignalGroupCache_Destroy(SignalComm_SignalGroupCache_t* cache,
                                                 std::uint32_t reserved);

// Releases the context and sets *context to 0. If a notification of the context
// is in progress on another thread, waits until it has returned; no
// notification of the context starts after this returns. Called from the
// context's own notification callback it returns at once, and the callback is
// the last one. Caches created from the context stay valid.
std::int32_t SignalComm_DestroyContext(SignalComm_Context_t* context);

}  // extern "C"

#endif  // SIGNAL_COMM_SIGNAL_COMM_H
