#!/usr/bin/env python3
"""schema_check.py SCHEMA REPORT...: every report is valid against the report's JSON Schema, and
the schema itself is sound and refuses reports with the faults a writer could make."""
import copy
import json
import sys

import jsonschema


def main():
    schema_path, reports = sys.argv[1], sys.argv[2:]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)
    failures = 0
    if not reports:
        print("FAIL: no reports to check")
        return 1
    for path in reports:
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
        for error in validator.iter_errors(report):
            failures += 1
            print(f"FAIL: {path}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
    # A schema that let these through would check nothing.
    with open(reports[0], encoding="utf-8") as f:
        sample = json.load(f)
    faults = {
        "no schema number": lambda r: r.pop("schema"),
        "another schema number": lambda r: r.update(schema=2),
        "a time without its offset": lambda r: r.update(started_at="2026-12-22T12:00:00.000"),
        "three ports": lambda r: r["ports"].pop(),
        "a speed never probed": lambda r: r["ports"][0]["speeds"][0].update(baud=4800),
        "an unknown result word": lambda r: r["ports"][0]["speeds"][0].update(result="MAYBE"),
        "an exit status beyond a byte": lambda r: r.update(exit_status=256),
        "an unknown end": lambda r: r.update(end="crashed"),
    }
    for what, fault in faults.items():
        broken = copy.deepcopy(sample)
        fault(broken)
        if validator.is_valid(broken):
            failures += 1
            print(f"FAIL: the schema accepts a report with {what}")
    if failures == 0:
        print(f"{len(reports)} reports match the schema")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
