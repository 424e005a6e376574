// The SignalComm_* functions: argument checks, injected faults, and the client
// side of the bus core.
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "bus_core.h"

namespace orx::signal_comm::detail {

namespace {

bool IsEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

std::uint16_t StatusFlag(SignalComm_SignalGroupStatusFlags flag) {
    return static_cast<std::uint16_t>(flag);
}

}  // namespace

std::int32_t BusCore::CreateContext(const char* client_name, const char* domain,
                                    SignalComm_NotificationCallback callback, void* user_data,
                                    SignalComm_Context_t* context) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto fault = FaultOf(Function::kCreateContext)) {
        return *fault;
    }
    if (IsEmpty(client_name) || IsEmpty(domain) || callback == nullptr || context == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_ARGUMENT;
    }
    auto created = std::make_unique<Context>();
    created->handle = NewHandle();
    created->domain = &DomainNamed(domain);
    created->callback = callback;
    created->user_data = user_data;
    ReserveBatches(*created);
    *context = created->handle;
    contexts_.emplace(created->handle, std::move(created));
    return SIGNAL_COMM_OK;
}

std::int32_t BusCore::GetSignalGroupInfo(SignalComm_Context_t context, const char* const* names,
                                         std::size_t count,
                                         const SignalComm_SignalGroupInfo** infos) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto fault = FaultOf(Function::kGetSignalGroupInfo)) {
        return *fault;
    }
    if (names == nullptr || infos == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_ARGUMENT;
    }
    const Context* const client = FindContext(context);
    if (client == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_HANDLE;
    }
    const auto& groups = client->domain->groups;
    const auto find = [&groups](const char* name) {
        return name == nullptr ? groups.end() : groups.find(std::string_view(name));
    };
    // All names are checked before any entry is written.
    for (std::size_t k = 0; k < count; ++k) {
        if (find(names[k]) == groups.end()) {
            return SIGNAL_COMM_ERROR_UNKNOWN_GROUP;
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        infos[k] = &find(names[k])->second->info;
    }
    return SIGNAL_COMM_OK;
}

std::int32_t BusCore::CreateCache(SignalComm_Context_t context, std::uint32_t options,
                                  std::uint32_t reserved, const SignalComm_Name_t* names,
                                  std::size_t count, SignalComm_SignalGroupCache_t* cache) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto fault = FaultOf(Function::kSignalGroupCacheCreate)) {
        return *fault;
    }
    if (names == nullptr || cache == nullptr || options != 0 || reserved != 0) {
        return SIGNAL_COMM_ERROR_INVALID_ARGUMENT;
    }
    const Context* const client = FindContext(context);
    if (client == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_HANDLE;
    }
    auto created = std::make_unique<Cache>();
    created->groups.reserve(count);
    created->offsets.reserve(count);
    std::size_t total = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const auto found = groups_by_handle_.find(names[k]);
        if (found == groups_by_handle_.end() || found->second->domain != client->domain) {
            return SIGNAL_COMM_ERROR_UNKNOWN_GROUP;
        }
        created->groups.push_back(found->second);
        created->offsets.push_back(total);
        total += found->second->bytes.size();
    }
    created->bytes.assign(total, 0U);
    created->seen_versions.assign(count, 0U);
    created->values.resize(count);
    created->signals.resize(count);
    created->entries.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        created->values[k] = SignalComm_SignalValue{SIGNAL_COMM_VALUE_UINT8_N,
                                                    created->bytes.data() + created->offsets[k]};
        // The group's one signal carries the group's name.
        created->signals[k] =
            SignalComm_Signal{created->groups[k]->name_handle, &created->values[k]};
        created->entries[k] = SignalComm_SignalGroup{created->groups[k]->name_handle,
                                                     StatusFlag(SIGNAL_GROUP_STATUS_VALUE_INITIAL),
                                                     1U, &created->signals[k]};
    }
    const SignalComm_SignalGroupCache_t handle = NewHandle();
    created->retrieve_count = &retrieve_counts_[handle];
    caches_.emplace(handle, std::move(created));
    *cache = handle;
    return SIGNAL_COMM_OK;
}

std::int32_t BusCore::GetByIndex(SignalComm_SignalGroupCache_t cache, std::size_t index,
                                 const SignalComm_SignalGroup** group) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto fault = FaultOf(Function::kSignalGroupCacheGetByIndex)) {
        return *fault;
    }
    if (const auto fault = get_by_index_faults_.find(index); fault != get_by_index_faults_.end()) {
        return fault->second;
    }
    if (group == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_ARGUMENT;
    }
    const Cache* const found = FindCache(cache);
    if (found == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_HANDLE;
    }
    if (index >= found->entries.size()) {
        return SIGNAL_COMM_ERROR_INDEX_OUT_OF_RANGE;
    }
    *group = &found->entries[index];
    return SIGNAL_COMM_OK;
}

std::int32_t BusCore::Retrieve(SignalComm_SignalGroupCache_t cache) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Cache* const found = FindCache(cache);
    if (found != nullptr) {
        ++*found->retrieve_count;
    }
    if (const auto fault = FaultOf(Function::kSignalGroupCacheRetrieve)) {
        return *fault;
    }
    if (found == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_HANDLE;
    }
    // Holding the mutex makes this one snapshot: no publication lands between
    // two groups, nor inside one.
    for (std::size_t k = 0; k < found->entries.size(); ++k) {
        const Group& group = *found->groups[k];
        std::uint16_t flags = 0;
        if (group.version != found->seen_versions[k]) {
            flags |= StatusFlag(SIGNAL_GROUP_STATUS_VALUE_UPDATED);
            std::uint8_t* const copy = found->bytes.data() + found->offsets[k];
            const std::size_t length = group.bytes.size();
            if (found->seen_versions[k] == 0 ||
                std::memcmp(copy, group.bytes.data(), length) != 0) {
                flags |= StatusFlag(SIGNAL_GROUP_STATUS_VALUE_MODIFIED);
                std::memcpy(copy, group.bytes.data(), length);
            }
            found->seen_versions[k] = group.version;
        }
        if (group.version == 0) {
            flags |= StatusFlag(SIGNAL_GROUP_STATUS_VALUE_INITIAL);
        }
        found->entries[k].status_flags = flags;
    }
    return SIGNAL_COMM_OK;
}

std::int32_t BusCore::FindBytes(SignalComm_SignalGroupCache_t cache,
                                const SignalComm_Signal* signal, ByteView& bytes) const {
    const Cache* const found = FindCache(cache);
    if (found == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_HANDLE;
    }
    // Compared by address, so that a foreign pointer is never dereferenced.
    const SignalComm_Signal* const first = found->signals.data();
    const SignalComm_Signal* const last = first + found->signals.size();
    if (signal == nullptr || std::less<const SignalComm_Signal*>()(signal, first) ||
        !std::less<const SignalComm_Signal*>()(signal, last)) {
        return SIGNAL_COMM_ERROR_UNKNOWN_SIGNAL;
    }
    const auto entry = static_cast<std::size_t>(signal - first);
    bytes =
        ByteView{found->bytes.data() + found->offsets[entry], found->groups[entry]->bytes.size()};
    return SIGNAL_COMM_OK;
}

std::int32_t BusCore::GetByteArray(SignalComm_SignalGroupCache_t cache,
                                   const SignalComm_Signal* signal, std::size_t capacity,
                                   std::uint8_t* buffer, std::size_t* size) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto fault = FaultOf(Function::kSignalGetByteArray)) {
        return *fault;
    }
    if (buffer == nullptr || size == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_ARGUMENT;
    }
    ByteView bytes;
    if (const std::int32_t result = FindBytes(cache, signal, bytes); result != SIGNAL_COMM_OK) {
        return result;
    }
    *size = bytes.length;
    if (bytes.length > capacity) {
        return SIGNAL_COMM_ERROR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, bytes.data, bytes.length);
    return SIGNAL_COMM_OK;
}

std::int32_t BusCore::GetByteArrayBuffer(SignalComm_SignalGroupCache_t cache,
                                         const SignalComm_Signal* signal, const std::uint8_t** data,
                                         std::size_t* length) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto fault = FaultOf(Function::kSignalGetByteArrayBuffer)) {
        return *fault;
    }
    if (data == nullptr || length == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_ARGUMENT;
    }
    ByteView bytes;
    if (const std::int32_t result = FindBytes(cache, signal, bytes); result != SIGNAL_COMM_OK) {
        return result;
    }
    *data = bytes.data;
    *length = bytes.length;
    return SIGNAL_COMM_OK;
}

std::int32_t BusCore::SetNotificationConfig(SignalComm_Context_t context, SignalComm_Name_t name,
                                            SignalComm_SignalGroupNotificationConfig config) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto fault = FaultOf(Function::kSetNotificationConfig)) {
        return *fault;
    }
    if (config != SIGNAL_GROUP_NOTIFICATION_CONFIG_DISABLED &&
        config != SIGNAL_GROUP_NOTIFICATION_CONFIG_UPDATED &&
        config != SIGNAL_GROUP_NOTIFICATION_CONFIG_MODIFIED) {
        return SIGNAL_COMM_ERROR_INVALID_ARGUMENT;
    }
    Context* const client = FindContext(context);
    if (client == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_HANDLE;
    }
    const auto group = groups_by_handle_.find(name);
    if (group == groups_by_handle_.end() || group->second->domain != client->domain) {
        return SIGNAL_COMM_ERROR_UNKNOWN_GROUP;
    }
    client->configs[name] = config;
    if (config == SIGNAL_GROUP_NOTIFICATION_CONFIG_DISABLED) {
        auto& pending = client->pending;
        pending.erase(std::remove(pending.begin(), pending.end(), name), pending.end());
    }
    return SIGNAL_COMM_OK;
}

std::int32_t BusCore::DestroyCache(SignalComm_SignalGroupCache_t* cache, std::uint32_t reserved) {
    std::unique_ptr<Cache> released;  // freed after the mutex is released
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto fault = FaultOf(Function::kSignalGroupCacheDestroy)) {
        return *fault;
    }
    if (cache == nullptr || reserved != 0) {
        return SIGNAL_COMM_ERROR_INVALID_ARGUMENT;
    }
    const auto found = caches_.find(*cache);
    if (found == caches_.end()) {
        return SIGNAL_COMM_ERROR_INVALID_HANDLE;
    }
    released = std::move(found->second);
    caches_.erase(found);
    *cache = 0;
    return SIGNAL_COMM_OK;
}

std::int32_t BusCore::DestroyContext(SignalComm_Context_t* context) {
    std::unique_ptr<Context> released;  // freed after the mutex is released
    Lock lock(mutex_);
    if (const auto fault = FaultOf(Function::kDestroyContext)) {
        return *fault;
    }
    if (context == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_ARGUMENT;
    }
    const auto found = contexts_.find(*context);
    if (found == contexts_.end()) {
        return SIGNAL_COMM_ERROR_INVALID_HANDLE;
    }
    // Out of the map, the context gets no further publications or deliveries.
    released = std::move(found->second);
    contexts_.erase(found);
    *context = 0;
    if (delivering_ == released.get()) {
        if (std::this_thread::get_id() == delivery_thread_.get_id()) {
            // From its own callback: the batch it reads must outlive the call.
            destroyed_in_delivery_ = std::move(released);
        } else {
            idle_cv_.wait(lock, [&] { return delivering_ != released.get(); });
        }
    }
    return SIGNAL_COMM_OK;
}

}  // namespace orx::signal_comm::detail

using orx::signal_comm::detail::BusCore;

extern "C" {

std::int32_t SignalComm_CreateContext(const char* client_name, const char* domain,
                                      SignalComm_NotificationCallback callback, void* user_data,
                                      SignalComm_Context_t* context) {
    return BusCore::Instance().CreateContext(client_name, domain, callback, user_data, context);
}

std::int32_t SignalComm_GetSignalGroupInfo(SignalComm_Context_t context, const char* const* names,
                                           std::size_t count,
                                           const SignalComm_SignalGroupInfo** infos) {
    return BusCore::Instance().GetSignalGroupInfo(context, names, count, infos);
}

std::int32_t SignalComm_SignalGroupCache_Create(SignalComm_Context_t context, std::uint32_t options,
                                                std::uint32_t reserved,
                                                const SignalComm_Name_t* names, std::size_t count,
                                                SignalComm_SignalGroupCache_t* cache) {
    return BusCore::Instance().CreateCache(context, options, reserved, names, count, cache);
}

std::int32_t SignalComm_SignalGroupCache_GetByIndex(SignalComm_SignalGroupCache_t cache,
                                                    std::size_t index,
                                                    const SignalComm_SignalGroup** group) {
    return BusCore::Instance().GetByIndex(cache, index, group);
}

std::int32_t SignalComm_SignalGroupCache_Retrieve(SignalComm_SignalGroupCache_t cache) {
    return BusCore::Instance().Retrieve(cache);
}

std::int32_t SignalComm_Signal_GetByteArray(SignalComm_SignalGroupCache_t cache,
                                            const SignalComm_Signal* signal, std::size_t capacity,
                                            std::uint8_t* buffer, std::size_t* size) {
    return BusCore::Instance().GetByteArray(cache, signal, capacity, buffer, size);
}

std::int32_t SignalComm_Signal_GetByteArrayBuffer(SignalComm_SignalGroupCache_t cache,
                                                  const SignalComm_Signal* signal,
                                                  const std::uint8_t** data, std::size_t* length) {
    return BusCore::Instance().GetByteArrayBuffer(cache, signal, data, length);
}

std::int32_t SignalComm_SetNotificationConfig(SignalComm_Context_t context, SignalComm_Name_t name,
                                              SignalComm_SignalGroupNotificationConfig config) {
    return BusCore::Instance().SetNotificationConfig(context, name, config);
}

std::int32_t SignalComm_SignalGroupCache_Destroy(SignalComm_SignalGroupCache_t* cache,
                                                 std::uint32_t reserved) {
    return BusCore::Instance().DestroyCache(cache, reserved);
}

std::int32_t SignalComm_DestroyContext(SignalComm_Context_t* context) {
    return BusCore::Instance().DestroyContext(context);
}

}  // extern "C"
