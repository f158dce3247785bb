#!/usr/bin/env python3
"""The HTML report of tavlo-sim --report, checked as files: a passing and a failing
scenario are run, and every page must be well-formed HTML (a doctype, each element
closed in order, void ones excepted), hold no script and name nothing from elsewhere,
and every picture and link it names must be a file of the report.

    check_report_html.py TAVLO_SIM HOST PASSING_SCENARIO FAILING_SCENARIO_FOLDER
"""
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
        "source", "track", "wbr"}


class Checker(html.parser.HTMLParser):
    def __init__(self, name):
        super().__init__(convert_charrefs=True)
        self.name, self.open, self.problems, self.names, self.doctype = name, [], [], [], False

    def problem(self, text):
        self.problems.append(f"{self.name}:{self.getpos()[0]}: {text}")

    def handle_decl(self, decl):
        self.doctype = self.doctype or decl.lower() == "doctype html"

    def handle_starttag(self, tag, attrs):
        if tag == "script":
            self.problem("a script")
        for key, value in attrs:
            if value is None:
                continue
            if key in ("src", "href"):
                if "://" in value or value.startswith("//"):
                    self.problem(f"{key} from elsewhere: {value}")
                else:
                    self.names.append(value.split("#")[0])
        if tag not in VOID:
            self.open.append(tag)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.open.pop()

    def handle_endtag(self, tag):
        if tag in VOID:
            self.problem(f"an end tag of the void element {tag}")
        elif not self.open or self.open[-1] != tag:
            self.problem(f"</{tag}> closes {self.open[-1] if self.open else 'nothing'}")
        else:
            self.open.pop()


def check_page(folder, name):
    checker = Checker(name)
    with open(os.path.join(folder, name), encoding="utf-8") as page:
        checker.feed(page.read())
    checker.close()
    if not checker.doctype:
        checker.problem("no <!DOCTYPE html>")
    if checker.open:
        checker.problem(f"left open: {checker.open}")
    for named in checker.names:
        if named and not os.path.isfile(os.path.join(folder, named)):
            checker.problem(f"names {named}, which the report does not hold")
    return checker.problems


def main():
    sim, host, passing, failing_folder = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="tavlo-report-") as work:
        scenarios = os.path.join(work, "scenarios")
        shutil.copytree(failing_folder, scenarios)
        report = os.path.join(work, "report")
        run = subprocess.run([sim, "--report", report, "--scenario", passing, "--scenario",
                              os.path.join(scenarios, "broken.yaml"), "--", host],
                             capture_output=True, text=True, timeout=100)
        if run.returncode != 1:
            sys.exit(f"tavlo-sim gave {run.returncode}, not 1:\n{run.stdout}{run.stderr}")
        pages = sorted(name for name in os.listdir(report) if name.endswith(".html"))
        if pages != ["index.html", "scenario-1.html", "scenario-2.html"]:
            sys.exit(f"the report holds {pages}")
        problems = [line for name in pages for line in check_page(report, name)]
        for line in problems:
            print(line)
        if problems:
            sys.exit(1)
        print(f"ok: {', '.join(pages)} are well-formed, self-contained HTML")


if __name__ == "__main__":
    main()
