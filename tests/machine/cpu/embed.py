#!/usr/bin/env python3
# Turns an assembled snippet object into a C++ header: the raw .text bytes and its symbols.
import subprocess
import sys

nm, obj, binfile, out, name = sys.argv[1:6]
data = open(binfile, 'rb').read()
syms = []
for line in subprocess.run([nm, obj], check=True, capture_output=True, text=True).stdout.splitlines():
    parts = line.split()
    if len(parts) == 3 and parts[1] in 'tT':
        syms.append((parts[2], int(parts[0], 16)))
with open(out, 'w') as f:
    f.write('// Generated from %s: do not edit.\n#pragma once\n#include "snippet_blob.h"\n' % obj)
    f.write('namespace snippets_%s {\n' % name)
    f.write('inline const unsigned char data[] = {%s};\n' % ','.join(str(b) for b in data) if data else 'inline const unsigned char data[] = {0};\n')
    f.write('inline const SnippetSym syms[] = {%s};\n' % ','.join('{"%s", %d}' % s for s in syms))
    f.write('inline const SnippetBlob blob{data, sizeof data, syms, sizeof syms / sizeof syms[0]};\n')
    f.write('}\n')
