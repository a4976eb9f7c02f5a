#!/usr/bin/env python3
"""Writes a fixtures folder whose teacher (webId 20001) has a conversation list of N groups.

    tools/standin/many-groups.py N DIR

DIR gets a copy of tools/standin/fixtures and a file zz-grouplists.json (read last) whose
"groupLists" replaces the teacher's list; the other identities keep theirs. Serve it with
build/default/tivola-standin --fixtures DIR.
"""
import json
import shutil
import sys
from pathlib import Path


def main() -> int:
    if len(sys.argv) != 3 or not sys.argv[1].isdigit():
        print(__doc__.strip(), file=sys.stderr)
        return 2
    count = int(sys.argv[1])
    target = Path(sys.argv[2])
    source = Path(__file__).resolve().parent / "fixtures"
    shutil.copytree(source, target, dirs_exist_ok=True)
    lists = json.loads((source / "messages.json").read_text(encoding="utf-8"))["groupLists"]
    lists["20001"] = [
        {
            "groupId": 100000 + i,
            "groupName": f"测试群组{i}",
            "lastDate": f"2024-05-{1 + i % 28:02d} {i // 3600 % 24:02d}:{i // 60 % 60:02d}:{i % 60:02d}",
            "msgType": "gg",
            "unreadNum": i % 7,
            "lastMsg": f"第{i}条消息：明天上午九点开家长会，请准时参加",
        }
        for i in range(count)
    ]
    (target / "zz-grouplists.json").write_text(
        json.dumps({"groupLists": lists}, ensure_ascii=False), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
