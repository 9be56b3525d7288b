#!/usr/bin/env bash
# Installs what is missing, builds the client and the sample content, starts the local version
# service and CDN on 127.0.0.1, and runs the client through its start-up against them.
# Extra arguments go to the client (for example --settings FILE to point it at real services).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
B=build/release
cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$B" -j "${JOBS:-$(nproc)}" --target client pack_bundle sign_list sample_game
SAMPLE="$B/sample"
/usr/bin/python3 sample/build_package.py --pack-bundle "$B/tools/pack_bundle" \
  --sign-list "$B/tools/sign_list" --out "$SAMPLE" \
  --payload "$B/sample_game/payload" --payload-v2 "$B/sample_game/payload_v2"

READY="$SAMPLE/services.json"
rm -f "$READY"
/usr/bin/python3 sample/services.py --cdn-root "$SAMPLE/cdn" --ready "$READY" &
SERVICES=$!
trap 'kill "$SERVICES" 2>/dev/null || true; wait "$SERVICES" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$READY" ] && break
  kill -0 "$SERVICES" 2>/dev/null || { echo "the local services did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$READY" ] || { echo "the local services did not start" >&2; exit 1; }

SETTINGS="$SAMPLE/client_settings.json"
/usr/bin/python3 - "$READY" "$SETTINGS" "$SAMPLE" <<'PY'
import json, os, sys
ready, out, sample = sys.argv[1:4]
bases = [json.load(open(ready))["version"]] * 3
json.dump({"package": os.path.join(sample, "package.zip"),
           "dataFolder": os.path.join(sample, "client-data"),
           "versionBases": bases,
           "listPublicKey": os.path.join(sample, "keys", "list_key.pub.pem"),
           "maxSeconds": 120}, open(out, "w"))
PY
if [ "$#" -gt 0 ]; then
  "$B/launcher/client" "$@"
else
  "$B/launcher/client" --settings "$SETTINGS"
fi
