#!/bin/sh
# loads-without-sanitizers.sh MODULE
#
# MODULE is loaded into a process of someone else's that is built without
# the sanitizers (WebKit's web process): it must neither need their runtime
# nor call into it, or the process stops as it loads the module.
set -eu
module=$1
fail() { echo "loads-without-sanitizers: $*" >&2; exit 1; }
[ -f "$module" ] || fail "no module at $module"
needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
runtime=$(printf '%s\n' "$needed" | grep -E '^lib(a|ub|t|l|hwa)san\.so' || true)
[ -z "$runtime" ] || fail "$module needs $runtime"
calls=$(nm -D --undefined-only "$module" | awk '{print $NF}' | grep -E '^__(asan|ubsan|tsan|lsan|sanitizer)_' | head -3 || true)
[ -z "$calls" ] || fail "$module calls the sanitizers' runtime: $calls"
echo "loads-without-sanitizers: $module needs none of the sanitizers"
