#include "bridge/modules/path_module.h"

#include <array>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "bridge/modules/module_args.h"
#include "bridge/bridge.h"

namespace velorin::bridge {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 8> kCommands{
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory",
};

struct NamedPlace {
    std::string_view name;
    DirectoryPlace place;
};

using platform::KnownFolder;
constexpr std::array kPlaces{
    NamedPlace{"home", {KnownFolder::Home}},
    NamedPlace{"temp", {KnownFolder::Temp}},
    NamedPlace{"desktop", {KnownFolder::Desktop}},
    NamedPlace{"document", {KnownFolder::Documents}},
    NamedPlace{"download", {KnownFolder::Downloads}},
    NamedPlace{"picture", {KnownFolder::Pictures}},
    NamedPlace{"audio", {KnownFolder::Music}},
    NamedPlace{"video", {KnownFolder::Videos}},
    NamedPlace{"public", {KnownFolder::Public}},
    NamedPlace{"data", {KnownFolder::RoamingData}},
    NamedPlace{"localData", {KnownFolder::LocalData}},
    NamedPlace{"config", {KnownFolder::Config}},
    NamedPlace{"cache", {KnownFolder::Cache}},
    NamedPlace{"appData", {KnownFolder::RoamingData, true}},
    NamedPlace{"appLocalData", {KnownFolder::LocalData, true}},
    NamedPlace{"appConfig", {KnownFolder::Config, true}},
    NamedPlace{"appCache", {KnownFolder::Cache, true}},
    NamedPlace{"appLog", {KnownFolder::LocalData, true, "logs"}},
};

// The folder the program runs in, as resolve's starting point.
std::string current_folder() {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (ec)
        return kNativePathStyle == PathStyle::Windows ? "C:\\" : "/";
    const std::u8string text = here.u8string();
    return std::string(text.begin(), text.end());
}

Result<std::string> path_argument(const CallArgs& args) {
    return args.string("path");
}

}  // namespace

std::optional<DirectoryPlace> directory_place(std::string_view name) {
    for (const NamedPlace& entry : kPlaces)
        if (entry.name == name)
            return entry.place;
    return std::nullopt;
}

PathModule::PathModule(PathStyle style) : CommandModule("path"), m_style(style) {}

bool PathModule::knows_command(std::string_view command) const {
    return std::ranges::find(kCommands, command) != kCommands.end();
}

void PathModule::invoke(std::string_view command, Invoke call) {
    if (!knows_command(command) || !host())
        return CommandModule::invoke(command, std::move(call));
    const CallArgs args(call.request, command);
    const auto run = [&]() -> Result<json> {
        if (command == "basename") {
            const std::string path = VELORIN_TRY(path_argument(args));
            const std::optional<std::string> ext = VELORIN_TRY(args.optional_string("ext"));
            std::optional<std::string> name = path_basename(path, m_style, ext.value_or(""));
            if (!name)
                return invalid_args("path", command, "the path has no last component");
            return json(std::move(*name));
        }
        if (command == "dirname") {
            const std::string path = VELORIN_TRY(path_argument(args));
            std::optional<std::string> parent = path_dirname(path, m_style);
            if (!parent)
                return invalid_args("path", command, "the path has no parent");
            return json(std::move(*parent));
        }
        if (command == "extname") {
            const std::string path = VELORIN_TRY(path_argument(args));
            std::optional<std::string> ext = path_extname(path, m_style);
            if (!ext)
                return invalid_args("path", command, "the path has no extension");
            return json(std::move(*ext));
        }
        if (command == "is_absolute")
            return json(path_is_absolute(VELORIN_TRY(path_argument(args)), m_style));
        if (command == "normalize")
            return json(path_normalize(VELORIN_TRY(path_argument(args)), m_style));
        if (command == "join")
            return json(path_join(VELORIN_TRY(args.strings("paths")), m_style));
        if (command == "resolve")
            return json(
                path_resolve(VELORIN_TRY(args.strings("paths")), current_folder(), m_style));

        // resolve_directory
        const std::string name = VELORIN_TRY(args.string("directory"));
        const std::optional<std::string> below = VELORIN_TRY(args.optional_string("path"));
        const std::optional<DirectoryPlace> place = directory_place(name);
        if (!place)
            return invalid_args("directory", command, "unknown directory `" + name + "`");
        const std::optional<std::string> folder = host()->known_folder(place->folder);
        if (!folder || folder->empty())
            return fail(ErrorKind::NotFound, "the system has no `" + name + "` folder");
        std::vector<std::string> parts{*folder};
        if (place->application_folder)
            parts.push_back(host()->manifest().identity.identifier);
        if (!place->subfolder.empty())
            parts.emplace_back(place->subfolder);
        if (below)
            parts.push_back(*below);
        return json(path_join(parts, m_style));
    };
    call.resolve(answer(run()));
}

}  // namespace velorin::bridge
