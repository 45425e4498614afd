/*
 * Builds the core command modules and hands their ownership to the caller. They are constructed
 * without a bridge, so a module that needs one must look it up later, when its commands run.
 */
#include "bridge/modules/core_modules.h"

#include "bridge/modules/app_module.h"
#include "bridge/modules/event_module.h"
#include "bridge/modules/image_module.h"
#include "bridge/modules/menu_module.h"
#include "bridge/modules/path_module.h"
#include "bridge/modules/resources_module.h"
#include "bridge/modules/webview_module.h"
#include "bridge/modules/window_module.h"

namespace velorin::bridge {

std::vector<std::unique_ptr<CommandModule>> make_core_modules() {
    std::vector<std::unique_ptr<CommandModule>> out;
    out.push_back(std::make_unique<PathModule>());
    out.push_back(std::make_unique<EventModule>());
    out.push_back(std::make_unique<WindowModule>());
    out.push_back(std::make_unique<WebviewModule>());
    out.push_back(std::make_unique<AppModule>());
    // Images and menus are resources of the page that made them, in one table.
    auto resources = std::make_shared<ResourceTable>();
    // The three modules must receive the same table; with separate ones, an image id given to a
    // page could not be found when a menu names it.
    out.push_back(std::make_unique<ResourcesModule>(resources));
    out.push_back(std::make_unique<ImageModule>(resources));
    out.push_back(std::make_unique<MenuModule>(resources));
    return out;
}

}  // namespace velorin::bridge
