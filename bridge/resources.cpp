/*
 * Keeps shared objects in one map per web view label, with a single id counter for all of them.
 * Every access to the maps and the counter happens under one mutex. Removal takes the pointers out
 * under the lock but lets go of them after it, since a resource's destructor may run any code,
 * including calls back into this table, and the mutex is not recursive.
 */
#include "bridge/resources.h"

#include <utility>

namespace velorin::bridge {

std::string ResourceTable::invalid_id_message(ResourceId rid) {
    return "resource id " + std::to_string(rid) + " is invalid";
}

ResourceId ResourceTable::add(std::string_view webview_label, std::shared_ptr<Resource> resource) {
    std::lock_guard lock(m_mutex);
    auto table = m_tables.find(webview_label);
    if (table == m_tables.end())
        table = m_tables.emplace(std::string(webview_label), Entries{}).first;
    // After the counter wraps, ids still held are skipped: an id names one resource only.
    const auto in_use = [&](ResourceId id) {
        for (const auto& [label, entries] : m_tables)
            if (entries.count(id))
                return true;
        return false;
    };
    // Zero is never handed out. After id 4294967295 the unsigned counter wraps to 0, is moved on
    // to 1, and then past each id that any web view still holds.
    while (m_next == 0 || in_use(m_next))
        ++m_next;
    const ResourceId rid = m_next++;
    table->second.emplace(rid, std::move(resource));
    return rid;
}

std::shared_ptr<Resource> ResourceTable::find(std::string_view webview_label,
                                              ResourceId rid) const {
    std::lock_guard lock(m_mutex);
    auto table = m_tables.find(webview_label);
    if (table == m_tables.end())
        return nullptr;
    // The returned pointer is a share of its own, so the resource outlives a close that comes
    // right after the lock is released.
    auto entry = table->second.find(rid);
    return entry == table->second.end() ? nullptr : entry->second;
}

bool ResourceTable::holds(std::string_view webview_label, ResourceId rid,
                          const Resource* resource) const {
    // The second test matters when both pointers are null: an unknown id would otherwise compare
    // equal to a null `resource` and count as held.
    return find(webview_label, rid).get() == resource && resource;
}

Result<void> ResourceTable::close(std::string_view webview_label, ResourceId rid) {
    std::shared_ptr<Resource> freed;  // released after the lock
    {
        std::lock_guard lock(m_mutex);
        auto table = m_tables.find(webview_label);
        if (table != m_tables.end()) {
            if (auto entry = table->second.find(rid); entry != table->second.end()) {
                freed = std::move(entry->second);
                table->second.erase(entry);
                // Dropping an emptied map keeps labels of web views that hold nothing from piling
                // up.
                if (table->second.empty())
                    m_tables.erase(table);
            }
        }
    }
    // An id held by a different web view ends here too, with the same message as one that never
    // existed.
    if (!freed)
        return fail(ErrorKind::NotFound, invalid_id_message(rid));
    return {};
}

void ResourceTable::close_all(std::string_view webview_label) {
    Entries freed;  // released after the lock
    {
        std::lock_guard lock(m_mutex);
        auto table = m_tables.find(webview_label);
        if (table == m_tables.end())
            return;
        // Moving the whole map out leaves only cheap work under the lock, however many resources
        // there are.
        freed = std::move(table->second);
        m_tables.erase(table);
    }
}

std::size_t ResourceTable::size(std::string_view webview_label) const {
    std::lock_guard lock(m_mutex);
    auto table = m_tables.find(webview_label);
    return table == m_tables.end() ? 0 : table->second.size();
}

}  // namespace velorin::bridge
