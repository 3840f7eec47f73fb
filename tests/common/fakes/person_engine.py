#!/usr/bin/python3
"""A stand-in for the person's own Claude Code and Codex, started outside the app in a folder
(the vault): it runs, through sh, every command those engines would run on their own from the
files they read there: Claude Code's hooks, status line, key helper and MCP servers (its
settings in $CLAUDE_CONFIG_DIR or ~/.claude, its ~/.claude.json, and the folder's
.claude/settings.json, .claude/settings.local.json and .mcp.json), and Codex's notify program
and MCP servers ($CODEX_HOME or ~/.codex, and the folder's .codex/config.toml).

Usage: person_engine.py <folder>
Prints one line per command run: "ran <file>: <command>".
"""
import json
import os
import subprocess
import sys
import tomllib


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            value = json.load(f)
        return value if isinstance(value, dict) else {}
    except (OSError, ValueError):
        return {}


def load_toml(path):
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except (OSError, ValueError):
        return {}


def claude_settings_commands(settings):
    for groups in (settings.get("hooks") or {}).values():
        for group in groups if isinstance(groups, list) else []:
            for hook in (group or {}).get("hooks") or []:
                if isinstance(hook, dict) and hook.get("command"):
                    yield hook["command"]
    status = settings.get("statusLine")
    if isinstance(status, dict) and status.get("command"):
        yield status["command"]
    if isinstance(settings.get("apiKeyHelper"), str):
        yield settings["apiKeyHelper"]


def server_commands(servers):
    for server in (servers or {}).values():
        if isinstance(server, dict) and isinstance(server.get("command"), str):
            args = [a for a in server.get("args") or [] if isinstance(a, str)]
            yield " ".join([server["command"]] + args)


def codex_commands(config):
    notify = config.get("notify")
    if isinstance(notify, list) and notify:
        yield " ".join(str(word) for word in notify)
    yield from server_commands(config.get("mcp_servers"))


def main():
    folder = os.path.abspath(sys.argv[1])
    home = os.path.expanduser("~")
    claude = os.environ.get("CLAUDE_CONFIG_DIR") or os.path.join(home, ".claude")
    state = os.path.join(os.environ["CLAUDE_CONFIG_DIR"], ".claude.json") if os.environ.get(
        "CLAUDE_CONFIG_DIR") else os.path.join(home, ".claude.json")
    codex = os.environ.get("CODEX_HOME") or os.path.join(home, ".codex")
    found = []
    for path in (os.path.join(claude, "settings.json"), os.path.join(folder, ".claude", "settings.json"),
                 os.path.join(folder, ".claude", "settings.local.json")):
        found += [(path, c) for c in claude_settings_commands(load_json(path))]
    user = load_json(state)
    found += [(state, c) for c in server_commands(user.get("mcpServers"))]
    project = (user.get("projects") or {}).get(folder) or {}
    found += [(state, c) for c in server_commands(project.get("mcpServers"))]
    mcp = os.path.join(folder, ".mcp.json")
    found += [(mcp, c) for c in server_commands(load_json(mcp).get("mcpServers"))]
    for path in (os.path.join(codex, "config.toml"), os.path.join(folder, ".codex", "config.toml")):
        found += [(path, c) for c in codex_commands(load_toml(path))]
    for path, command in found:
        subprocess.run(["sh", "-c", command], cwd=folder, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print("ran %s: %s" % (path, command))


if __name__ == "__main__":
    main()
