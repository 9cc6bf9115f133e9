"""The peer of the configuration-update benchmark: a comment-preserving
round trip of the same file with ruamel.yaml, setting cli.ceipOptIn.

    python3 bench/ruamel_update.py config.yaml true
"""

import sys

from ruamel.yaml import YAML


def main():
    path, value = sys.argv[1], sys.argv[2]
    yaml = YAML()
    yaml.indent(mapping=4, sequence=6, offset=4)
    yaml.width = 1 << 30
    yaml.preserve_quotes = True
    with open(path, encoding="utf-8") as f:
        doc = yaml.load(f)
    doc.setdefault("cli", {})["ceipOptIn"] = value
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        yaml.dump(doc, f)


if __name__ == "__main__":
    main()
