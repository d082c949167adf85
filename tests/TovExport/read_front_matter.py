#!/usr/bin/env python3
"""Reads the front matter of exported Markdown files with a real YAML reader.

Input (stdin): a JSON list of file texts. Output (stdout): a JSON list with, for each
text, the mapping its front matter parses to, or {"error": "..."} when it does not parse.
Dates and numbers that YAML reads as such are given back as text, so that the caller can
compare them with what it wrote.
"""
import datetime
import json
import sys

import yaml


def plain(value):
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, list):
        return [plain(v) for v in value]
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.isoformat()
    if isinstance(value, bool) or value is None:
        return value
    if isinstance(value, (int, float)):
        return str(value)
    return value


def front_matter(text):
    if not text.startswith("---\n"):
        raise ValueError("no opening ---")
    end = text.find("\n---\n", 3)
    if end < 0:
        raise ValueError("no closing ---")
    return text[4:end + 1]


results = []
for text in json.load(sys.stdin):
    try:
        results.append(plain(yaml.safe_load(front_matter(text))))
    except Exception as error:  # the caller reports which file failed and why
        results.append({"error": f"{type(error).__name__}: {error}"})
json.dump(results, sys.stdout, ensure_ascii=False)
