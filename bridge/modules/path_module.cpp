/*
 * Answers the page's path commands. Each handler reads its arguments by name, passes them to the
 * lexical path functions with the module's style, and wraps the outcome as JSON; a bad argument
 * ends the call early with an error naming it. The constructor hands the command table to
 * TableModule. Apart from arguments and style, resolve also depends on the process's current
 * folder, and resolve_directory on the host's known folders and manifest.
 */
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

struct NamedPlace {
    std::string_view name;
    DirectoryPlace place;
};

using platform::KnownFolder;
// The flag puts the application's identifier below the folder, and the text adds a subfolder below
// that. Thus data and appData start from the same known folder and differ only in the flag.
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
    // The error_code overload reports failure without throwing, for instance when the current
    // folder has been deleted.
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    // A root stands in because path_resolve needs an absolute base.
    if (ec)
        return kNativePathStyle == PathStyle::Windows ? "C:\\" : "/";
    // u8string yields UTF-8 on every system, which JSON text requires; string() on Windows would
    // use a narrow encoding.
    const std::u8string text = here.u8string();
    return std::string(text.begin(), text.end());
}

using Call = PathModule::Call;

Result<std::string> path_argument(const Call& c) {
    return c.args.string("path");
}

// With ext ".txt", "/a/b.txt" gives "b", but a file named just ".txt" keeps its name, as the
// suffix must be shorter than the name.
Result<json> basename(Call& c) {
    const std::string path = VELORIN_TRY(path_argument(c));
    const std::optional<std::string> ext = VELORIN_TRY(c.args.optional_string("ext"));
    std::optional<std::string> name = path_basename(path, c.module.style(), ext.value_or(""));
    if (!name)
        return invalid_args("path", c.command(), "the path has no last component");
    return json(std::move(*name));
}

// "a" gives "." and "/a" gives "/", while "/" alone has no component to remove and is an error.
Result<json> dirname(Call& c) {
    const std::string path = VELORIN_TRY(path_argument(c));
    std::optional<std::string> parent = path_dirname(path, c.module.style());
    if (!parent)
        return invalid_args("path", c.command(), "the path has no parent");
    return json(std::move(*parent));
}

// "a.tar.gz" gives "gz". A name ending in a dot succeeds with an empty string, unlike ".profile"
// or a name without a dot, which are errors.
Result<json> extname(Call& c) {
    const std::string path = VELORIN_TRY(path_argument(c));
    std::optional<std::string> ext = path_extname(path, c.module.style());
    if (!ext)
        return invalid_args("path", c.command(), "the path has no extension");
    return json(std::move(*ext));
}

Result<json> is_absolute(Call& c) {
    return json(path_is_absolute(VELORIN_TRY(path_argument(c)), c.module.style()));
}

Result<json> normalize(Call& c) {
    return json(path_normalize(VELORIN_TRY(path_argument(c)), c.module.style()));
}

// A later absolute part does not start afresh as it does in resolve: "/a" and "/b" join to "/a/b",
// where resolve gives "/b".
Result<json> join(Call& c) {
    return json(path_join(VELORIN_TRY(c.args.strings("paths")), c.module.style()));
}

// An empty list gives the current folder itself, normalised.
Result<json> resolve(Call& c) {
    return json(
        path_resolve(VELORIN_TRY(c.args.strings("paths")), current_folder(), c.module.style()));
}

// Builds the path from the outside in: known folder, identifier, subfolder, then the caller's
// path. If the local data folder is /d and the identifier is app.x, appLog with path "today" gives
// /d/app.x/logs/today.
Result<json> resolve_directory(Call& c) {
    const std::string name = VELORIN_TRY(c.args.string("directory"));
    const std::optional<std::string> below = VELORIN_TRY(c.args.optional_string("path"));
    const std::optional<DirectoryPlace> place = directory_place(name);
    if (!place)
        return invalid_args("directory", c.command(), "unknown directory `" + name + "`");
    const std::optional<std::string> folder = c.host->known_folder(place->folder);
    // An empty folder must fail too: path_join skips empty parts, so the answer would silently
    // become a relative path.
    if (!folder || folder->empty())
        return fail(ErrorKind::NotFound, "the system has no `" + name + "` folder");
    std::vector<std::string> parts{*folder};
    if (place->application_folder)
        parts.push_back(c.host->manifest().identity.identifier);
    if (!place->subfolder.empty())
        parts.emplace_back(place->subfolder);
    if (below)
        parts.push_back(*below);
    return json(path_join(parts, c.module.style()));
}

constexpr PathModule::Row kCommands[] = {
    {"basename", basename},
    {"dirname", dirname},
    {"extname", extname},
    {"is_absolute", is_absolute},
    {"join", join},
    {"normalize", normalize},
    {"resolve", resolve},
    {"resolve_directory", resolve_directory},
};

}  // namespace

// The match is exact, so "Home" finds nothing. The entry is returned as a copy.
std::optional<DirectoryPlace> directory_place(std::string_view name) {
    for (const NamedPlace& entry : kPlaces)
        if (entry.name == name)
            return entry.place;
    return std::nullopt;
}

// A host is requested because resolve_directory uses c.host without testing it.
PathModule::PathModule(PathStyle style)
    : TableModule("path", kCommands, NeedsHost::Yes), m_style(style) {}

}  // namespace velorin::bridge
