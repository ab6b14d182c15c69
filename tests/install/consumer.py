"""A user of the installed Python module: the same job as consumer.c.
    consumer.py -c|-9|-d FILE
    consumer.py --version"""

import sys

import vrel


def main(argv):
    if argv[1:] == ["--version"]:
        print(vrel.__version__)
        return 0
    mode, name = argv[1:]
    with open(name, "rb") as f:
        data = f.read()
    try:
        if mode == "-d":
            r = vrel.decompress(data)
            outputs = {".lz77": r.tokens, ".json": r.report.encode(), ".bin": r.data}
        else:
            r = vrel.compress(data, most_effort=(mode == "-9"))
            outputs = {".lz77": r.tokens, ".vrelz": r.container, ".json": r.report.encode()}
    except vrel.Error as error:
        print(error, file=sys.stderr)
        return error.code
    for suffix, content in outputs.items():
        with open(name + suffix, "wb") as f:
            f.write(content)
    return 0


sys.exit(main(sys.argv))
