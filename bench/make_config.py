"""Writes a client configuration of N contexts in the host tool's layout.

    python3 bench/make_config.py 5000 > config.yaml    # about 1 MB
"""

import sys


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 5000
    out = sys.stdout
    out.write("# Client configuration\n")
    out.write("contexts:\n")
    for i in range(n):
        kind = "kubernetes" if i % 2 else "tarnwell"
        out.write(f"    - name: ctx-{i:05d}\n")
        out.write(f"      contextType: {kind}\n")
        if kind == "tarnwell":
            out.write("      globalOpts:\n")
            out.write(f"          endpoint: https://e{i}.example.com\n")
            out.write("          auth:\n")
            out.write(f"              userName: u{i}\n")
            out.write("              permissions: [read, write]\n")
            out.write(f"              accessToken: at-{i:08x}\n")
            out.write("              expiration: 2026-12-15T10:20:30Z\n")
        else:
            out.write("      clusterOpts:\n")
            out.write(f"          endpoint: https://c{i}.example.com\n")
            out.write(f"          context: cluster-{i}  # kube context\n")
        out.write(f"      additionalMetadata: {{project: \"p{i}\"}}\n")
    out.write("currentContext:\n")
    out.write("    kubernetes: ctx-00001\n")
    out.write("    tarnwell: ctx-00000\n")
    out.write("clientOptions:\n")
    out.write("    features:\n")
    out.write("        global:\n")
    out.write("            context-target-v2: \"true\"\n")
    out.write("    env:\n")
    out.write("        EDITOR: vi\n")
    out.write("cli:\n")
    out.write("    ceipOptIn: \"false\"\n")
    out.write("    cliId: 5f2b9a1e-0c77-4d0a-8c3e-2f7d5b1a9e44\n")
    out.write("    telemetry:\n")
    out.write("        source: /home/user/.config/dral/cli_usage.db\n")
    out.write("    discoverySources:\n")
    out.write("        - oci:\n")
    out.write("              name: default\n")
    out.write("              image: registry.example.com/plugins/inventory:latest\n")


if __name__ == "__main__":
    main()
