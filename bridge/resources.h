// Objects that pages hold by number: images, menus and menu items made through the bridge. Each
// web view has its own table, so a page reaches only what it made; a page frees an object with
// the resources module's `close`, and everything a web view held goes when its window does.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velorin::bridge {

using ResourceId = std::uint32_t;

// Anything a table can hold. Resources are shared: a command keeps one alive while it works with
// it, even if the page frees it meanwhile.
class Resource {
  public:
    virtual ~Resource() = default;
};

class ResourceTable {
  public:
    // Keeps the resource for the web view and returns its id, which no other resource in the
    // table has (ids start at 1).
    ResourceId add(std::string_view webview_label, std::shared_ptr<Resource> resource);

    // The web view's resource with that id, or nothing.
    std::shared_ptr<Resource> find(std::string_view webview_label, ResourceId rid) const;
    // The same, as a T; "resource id <rid> is invalid" when the web view holds no T of that id.
    template <class T>
    Result<std::shared_ptr<T>> get(std::string_view webview_label, ResourceId rid) const {
        if (auto resource = std::dynamic_pointer_cast<T>(find(webview_label, rid)))
            return resource;
        return fail(ErrorKind::NotFound, invalid_id_message(rid));
    }
    // Whether the web view still holds exactly this resource under `rid`.
    bool holds(std::string_view webview_label, ResourceId rid, const Resource* resource) const;

    // Frees one resource; fails with "resource id <rid> is invalid" when the web view holds none
    // of that id.
    Result<void> close(std::string_view webview_label, ResourceId rid);
    // Frees everything the web view holds.
    void close_all(std::string_view webview_label);

    std::size_t size(std::string_view webview_label) const;

    static std::string invalid_id_message(ResourceId rid);

  private:
    using Entries = std::map<ResourceId, std::shared_ptr<Resource>>;

    mutable std::mutex m_mutex;
    std::map<std::string, Entries, std::less<>> m_tables;
    ResourceId m_next = 1;
};

}  // namespace velorin::bridge
