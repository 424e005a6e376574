// The SignalComm_* functions: argument checks, injected faults, and the client
// side of the bus core.
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "bus_core.h"

namespace orx::signal_comm::detail {

// Here, next to the functions that call it on every read, so that they reach
// it without going through the library's symbol table.
BusCore& BusCore::Instance() {
    // Never destroyed: clients held by other static objects may still call the
    // layer while the process exits, and the delivery thread then just stays
    // blocked until the process ends.
    static BusCore* const core = new BusCore();
    return *core;
}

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
    created->slots.resize(count);
    std::size_t total = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const auto found = groups_by_handle_.find(names[k]);
        if (found == groups_by_handle_.end() || found->second->domain != client->domain) {
            return SIGNAL_COMM_ERROR_UNKNOWN_GROUP;
        }
        // A group's bytes are sized once, at declaration, and stay in place.
        created->slots[k].group = found->second;
        created->slots[k].source = found->second->bytes.data();
        created->slots[k].length = found->second->bytes.size();
        created->slots[k].delivered = created->slots[k].length;  // the zeros of the copy
        total += created->slots[k].length;
    }
    created->bytes.assign(total, 0U);
    created->values.resize(count);
    created->signals.resize(count);
    created->entries.resize(count);
    std::size_t offset = 0;
    for (std::size_t k = 0; k < count; ++k) {
        Cache::Slot& slot = created->slots[k];
        slot.bytes = created->bytes.data() + offset;
        offset += slot.length;
        created->values[k] = SignalComm_SignalValue{SIGNAL_COMM_VALUE_UINT8_N, slot.bytes};
        // The group's one signal carries the group's name.
        created->signals[k] = SignalComm_Signal{slot.group->name_handle, &created->values[k]};
        created->entries[k] = SignalComm_SignalGroup{slot.group->name_handle,
                                                     StatusFlag(SIGNAL_GROUP_STATUS_VALUE_INITIAL),
                                                     1U, &created->signals[k]};
    }
    const SignalComm_SignalGroupCache_t handle = NewHandle();
    created->retrieve_count = &retrieve_counts_[handle];
    AddDirect(handle, *created);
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
    SignalComm_SignalGroup* entry = found->entries.data();
    for (Cache::Slot& slot : found->slots) {
        const Group& group = *slot.group;
        const std::uint64_t version = group.version;
        std::uint16_t flags = 0;
        if (version != slot.seen_version) {
            flags |= StatusFlag(SIGNAL_GROUP_STATUS_VALUE_UPDATED);
            // After exactly one publication the publication knows whether it
            // changed the bytes; after more, only a comparison tells.
            const bool modified =
                slot.seen_version == 0 ||
                (version - slot.seen_version == 1
                     ? group.changed_by_latest
                     : slot.delivered != group.delivered ||
                           std::memcmp(slot.bytes, slot.source, slot.length) != 0);
            if (modified) {
                flags |= StatusFlag(SIGNAL_GROUP_STATUS_VALUE_MODIFIED);
                std::memcpy(slot.bytes, slot.source, slot.length);
                slot.delivered = group.delivered;
            }
            slot.seen_version = version;
        }
        if (version == 0) {
            flags |= StatusFlag(SIGNAL_GROUP_STATUS_VALUE_INITIAL);
        }
        entry->status_flags = flags;
        ++entry;
    }
    return SIGNAL_COMM_OK;
}

std::int32_t BusCore::EntryBytes(const Cache& cache, const SignalComm_Signal* signal,
                                 ByteView& bytes) noexcept {
    // Compared by address, so that a foreign pointer is never dereferenced.
    const SignalComm_Signal* const first = cache.signals.data();
    const SignalComm_Signal* const last = first + cache.signals.size();
    if (signal == nullptr || std::less<const SignalComm_Signal*>()(signal, first) ||
        !std::less<const SignalComm_Signal*>()(signal, last)) {
        return SIGNAL_COMM_ERROR_UNKNOWN_SIGNAL;
    }
    const Cache::Slot& slot = cache.slots[static_cast<std::size_t>(signal - first)];
    bytes = ByteView{slot.bytes, slot.delivered};
    return SIGNAL_COMM_OK;
}

const Cache* BusCore::DirectCache(SignalComm_SignalGroupCache_t handle) const noexcept {
    if (handle == 0 || read_faults_.load(std::memory_order_acquire)) {
        return nullptr;
    }
    const DirectSlot& slot = direct_[handle % kDirectSlots];
    if (slot.handle.load(std::memory_order_acquire) != handle) {
        return nullptr;
    }
    return slot.cache.load(std::memory_order_relaxed);
}

void BusCore::AddDirect(SignalComm_SignalGroupCache_t handle, const Cache& cache) noexcept {
    DirectSlot& slot = direct_[handle % kDirectSlots];
    if (slot.handle.load(std::memory_order_relaxed) == 0) {
        slot.cache.store(&cache, std::memory_order_relaxed);
        slot.handle.store(handle, std::memory_order_release);
    }
}

void BusCore::RemoveDirect(SignalComm_SignalGroupCache_t handle) noexcept {
    DirectSlot& slot = direct_[handle % kDirectSlots];
    if (slot.handle.load(std::memory_order_relaxed) == handle) {
        slot.handle.store(0, std::memory_order_release);
        slot.cache.store(nullptr, std::memory_order_relaxed);
    }
}

void BusCore::UpdateReadFaults() noexcept {
    read_faults_.store(faults_[static_cast<std::size_t>(Function::kSignalGetByteArray)] ||
                           faults_[static_cast<std::size_t>(Function::kSignalGetByteArrayBuffer)],
                       std::memory_order_release);
}

template <typename Use>
std::int32_t BusCore::ReadEntry(SignalComm_SignalGroupCache_t cache, Function function,
                                bool arguments_given, const SignalComm_Signal* signal, Use use) {
    const auto read = [&](const Cache& found) -> std::int32_t {
        if (!arguments_given) {
            return SIGNAL_COMM_ERROR_INVALID_ARGUMENT;
        }
        ByteView bytes;
        if (const std::int32_t result = EntryBytes(found, signal, bytes);
            result != SIGNAL_COMM_OK) {
            return result;
        }
        return use(bytes);
    };
    if (const Cache* const direct = DirectCache(cache)) {
        return read(*direct);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto fault = FaultOf(function)) {
        return *fault;
    }
    if (!arguments_given) {
        return SIGNAL_COMM_ERROR_INVALID_ARGUMENT;
    }
    const Cache* const found = FindCache(cache);
    if (found == nullptr) {
        return SIGNAL_COMM_ERROR_INVALID_HANDLE;
    }
    return read(*found);
}

std::int32_t BusCore::GetByteArray(SignalComm_SignalGroupCache_t cache,
                                   const SignalComm_Signal* signal, std::size_t capacity,
                                   std::uint8_t* buffer, std::size_t* size) {
    return ReadEntry(cache, Function::kSignalGetByteArray, buffer != nullptr && size != nullptr,
                     signal, [&](const ByteView& bytes) -> std::int32_t {
                         *size = bytes.length;
                         if (bytes.length > capacity) {
                             return SIGNAL_COMM_ERROR_BUFFER_TOO_SMALL;
                         }
                         std::memcpy(buffer, bytes.data, bytes.length);
                         return SIGNAL_COMM_OK;
                     });
}

std::int32_t BusCore::GetByteArrayBuffer(SignalComm_SignalGroupCache_t cache,
                                         const SignalComm_Signal* signal, const std::uint8_t** data,
                                         std::size_t* length) {
    return ReadEntry(cache, Function::kSignalGetByteArrayBuffer,
                     data != nullptr && length != nullptr, signal,
                     [&](const ByteView& bytes) -> std::int32_t {
                         *data = bytes.data;
                         *length = bytes.length;
                         return SIGNAL_COMM_OK;
                     });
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
    RemoveDirect(found->first);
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
        if (delivering_thread_ == std::this_thread::get_id()) {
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
