"""The permission catalogue and its resolution against a capability, at build time.

access/catalogue.json lists, per module manifest, its commands and the members of its default set;
every command X yields two permissions, allow-X and deny-X with '_' turned into '-'. A capability
(access/capabilities/*.json) names permissions and sets; resolving it walks the sets recursively
and gives, for every command that an allow permission reaches, one entry under the key
"plugin:" + module name + "|" + command.
"""
import json
import os


def permission_id(kind: str, command: str) -> str:
    return f"{kind}-{command.replace('_', '-')}"


def load_catalogue(path: str) -> dict:
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    catalogue = {}
    for key, module in data["modules"].items():
        permissions = {}
        for command in module["commands"]:
            permissions[permission_id("allow", command)] = {"allow": [command], "deny": []}
            permissions[permission_id("deny", command)] = {"allow": [], "deny": [command]}
        catalogue[key] = {"permissions": permissions, "default": list(module["defaultSet"])}
    return catalogue


def module_name(module_key: str) -> str:
    return module_key[len("core:"):] if module_key.startswith("core:") else module_key


def resolve(catalogue: dict, capability: dict):
    """Returns (allowed, denied): command key -> list of entries (dicts)."""
    allowed, denied = {}, {}
    entry = {"local": bool(capability.get("local", True)), "windows": list(capability.get("windows", [])),
             "webviews": list(capability.get("webviews", []))}

    def add_permission(module_key, identifier, seen):
        perm = catalogue[module_key]["permissions"].get(identifier)
        if perm is None:
            raise SystemExit(f"unknown permission {identifier} in {module_key}")
        for command in perm["allow"]:
            allowed.setdefault(f"plugin:{module_name(module_key)}|{command}", []).append(dict(entry))
        for command in perm["deny"]:
            denied.setdefault(f"plugin:{module_name(module_key)}|{command}", []).append(dict(entry))

    def add_set(module_key, set_name, seen):
        if (module_key, set_name) in seen:
            raise SystemExit(f"permission set cycle at {module_key}:{set_name}")
        seen = seen | {(module_key, set_name)}
        if set_name != "default":
            raise SystemExit(f"unknown permission set {module_key}:{set_name}")
        for member in catalogue[module_key]["default"]:
            add_reference(module_key, member, seen)

    def add_reference(current_module, reference, seen):
        if ":" in reference:
            module_key, _, set_name = reference.rpartition(":")
            if module_key not in catalogue:
                raise SystemExit(f"unknown module {module_key}")
            add_set(module_key, set_name, seen)
        elif current_module is None:
            raise SystemExit(f"capability permission {reference!r} must name its module (module:identifier)")
        else:
            add_permission(current_module, reference, seen)

    for reference in capability["permissions"]:
        add_reference(None, reference, frozenset())
    return allowed, denied


def load(access_dir: str):
    catalogue = load_catalogue(os.path.join(access_dir, "catalogue.json"))
    cap_dir = os.path.join(access_dir, "capabilities")
    allowed, denied = {}, {}
    for name in sorted(os.listdir(cap_dir)):
        if not name.endswith(".json"):
            continue
        with open(os.path.join(cap_dir, name), encoding="utf-8") as f:
            a, d = resolve(catalogue, json.load(f))
        for table, part in ((allowed, a), (denied, d)):
            for key, entries in part.items():
                table.setdefault(key, []).extend(entries)
    return catalogue, allowed, denied
