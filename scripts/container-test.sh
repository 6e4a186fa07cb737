#!/usr/bin/env bash
# Builds the container image and runs a saved job in it the ways a scheduler would, against a
# small site served on this machine, then renders the Kubernetes files and runs their pod with
# Podman. Runs as root on Debian 12 (it re-runs itself with sudo), installing what it needs.
#
#   scripts/container-test.sh [--deb FILE --program FILE]
#
# --deb takes a package already built (else scripts/package.sh builds one in build/), and
# --program the quarn-indexer built from the same sources, for the crawl outside the container
# that the container's must match (else build/quarn-indexer). Each check prints PASS, FAIL or
# SKIP (with the reason); the script exits 1 when any failed. Its files go to
# $QUARN_CONTAINER_WORK (default /var/tmp/quarn-container-test); the images stay for the next run.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ "$(id -u)" -eq 0 ] || exec sudo --preserve-env=QUARN_CONTAINER_WORK "$0" "$@"

deb="" program=""
while [ $# -gt 0 ]; do
  case "$1" in
    --deb) deb="$(realpath "$2")"; shift 2 ;;
    --program) program="$(realpath "$2")"; shift 2 ;;
    *) echo "usage: scripts/container-test.sh [--deb FILE --program FILE]" >&2; exit 2 ;;
  esac
done

work="${QUARN_CONTAINER_WORK:-/var/tmp/quarn-container-test}"
image=localhost/quarn-indexer:test
imported_base=localhost/quarn-debian:bookworm
default_base=docker.io/library/debian:bookworm-slim
results=()

report() { # STATUS TEXT
  results+=("$1: $2")
  echo "$1: $2"
}
note() { echo "--- $*"; }
check() { # TEXT COMMAND... : PASS when the command succeeds
  local text="$1"
  shift
  if "$@"; then report PASS "$text"; else report FAIL "$text"; fi
}

finish() {
  echo
  echo "=== Summary"
  printf '%s\n' "${results[@]}"
  for line in "${results[@]}"; do
    case "$line" in FAIL:*) exit 1 ;; esac
  done
  exit 0
}

# --- The host --------------------------------------------------------------------------------

install_tools() {
  local wanted=(podman runc debootstrap python3 python3-yaml ca-certificates) missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    note "installing ${missing[*]}"
    apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
  fi
}

# True when this process has capability number $1.
has_capability() {
  local mask
  mask="$(sed -n 's/^CapEff:[[:space:]]*//p' /proc/self/status)"
  (((0x$mask >> $1) & 1))
}

# Podman's settings for this host, in a containers.conf of the script's own (CONTAINERS_CONF),
# so that no system file changes.
configure_podman() {
  local engine=() containers=() hard
  if [ "$(stat -fc %T /sys/fs/cgroup)" != cgroup2fs ]; then
    engine+=('runtime = "runc"' 'cgroup_manager = "cgroupfs"')
    note "cgroup v1: Podman runs its containers with runc and the cgroupfs manager"
  elif [ "$(cat /proc/1/comm)" != systemd ]; then
    engine+=('cgroup_manager = "cgroupfs"')
  fi
  if [ "$(cat /proc/1/comm)" != systemd ]; then
    engine+=('events_logger = "file"')
    note "no systemd: Podman's events go to a file"
  fi
  # Podman raises each container's open-files limit to 1048576, which a host without
  # CAP_SYS_RESOURCE cannot do past its own hard limit: the containers keep the host's limits.
  hard="$(ulimit -Hn)"
  if ! has_capability 24 && [ "$hard" != unlimited ] && [ "$hard" -lt 1048576 ]; then
    containers+=('default_ulimits = []')
    note "no CAP_SYS_RESOURCE and an open-files limit of $hard: containers keep the host's limits"
  fi
  if [ "$(cat /proc/sys/user/max_user_namespaces 2>/dev/null || echo 0)" -eq 0 ]; then
    note "user namespaces are off here: Chromium goes without its sandbox in every container"
  fi
  {
    echo "[containers]"
    printf '%s\n' "${containers[@]}"
    echo "[engine]"
    printf '%s\n' "${engine[@]}"
  } >"$work/containers.conf"
  export CONTAINERS_CONF="$work/containers.conf"
}

# The package and the program it was built from.
find_package() {
  if [ -z "$deb" ]; then
    note "building the package (scripts/package.sh)"
    deb="$("$root/scripts/package.sh" | tail -1)" || return 1
  fi
  [ -n "$program" ] || program="$root/build/quarn-indexer"
  [ -f "$deb" ] && [ -x "$program" ]
}

# --- The image -------------------------------------------------------------------------------

# The official slim image where a registry answers, else one made with debootstrap (kept for
# the next run). Sets base.
find_base_image() {
  base="$default_base"
  if podman image exists "$base" || timeout 120 podman pull -q "$base" >/dev/null 2>&1; then
    note "base image: $base"
    return
  fi
  base="$imported_base"
  note "no registry answers for $default_base: the base is $base, made with debootstrap"
  podman image exists "$base" && return
  rm -rf "$work/rootfs"
  debootstrap --variant=minbase bookworm "$work/rootfs" http://deb.debian.org/debian \
    >"$work/debootstrap.log" 2>&1 || { tail -5 "$work/debootstrap.log"; return 1; }
  tar -C "$work/rootfs" -c . | podman import - "$base" >/dev/null 2>&1 || return 1
  rm -rf "$work/rootfs"
}

# A container of the base runs here; if not, Podman's error says why.
containers_run() {
  podman run --rm --network host "$base" true >"$work/run.log" 2>&1 && return
  tail -3 "$work/run.log"
  return 1
}

build_image() {
  local context="$work/context"
  rm -rf "$context" && mkdir -p "$context"
  cp "$deb" "$context/"
  podman build -q --build-arg "BASE=$base" -f "$root/packaging/container/Containerfile" \
    -t "$image" "$context" >"$work/build.log" 2>&1 || { tail -20 "$work/build.log"; return 1; }
}

image_checks() {
  local user setuid
  user="$(podman image inspect --format '{{.Config.User}}' "$image")"
  check "the image runs as uid 10001, not root" [ "$user" = "10001:10001" ]
  setuid="$(podman run --rm --user 0 --entrypoint /usr/bin/find "$image" / -xdev -type f \
    -perm /6000)"
  check "no file of the image is setuid or setgid" [ -z "$setuid" ]
  check "no setuid sandbox is installed" \
    podman run --rm --entrypoint /bin/sh "$image" -c '! dpkg -s chromium-sandbox >/dev/null 2>&1'
}

# --- The site and the jobs -------------------------------------------------------------------

# Pages 0 to 2999, each linking to the two after it (2n+1, 2n+2) and to a page elsewhere.
make_site() {
  mkdir -p "$work/site/p"
  python3 - "$work/site/p" <<'EOF'
import sys
folder = sys.argv[1]
for n in range(3000):
    links = "".join(f'<a href="/p/{c}.html">page {c}</a> ' for c in (2 * n + 1, 2 * n + 2) if c < 3000)
    with open(f"{folder}/{n}.html", "w") as page:
        page.write(f"<!doctype html><html><head><title>Page {n}</title></head><body>"
                   f"<div id='content'><p>Page {n}.</p>{links}"
                   f"<a href='https://example.org/'>elsewhere</a></div></body></html>\n")
EOF
}

start_site() {
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$port" \
    >"$work/site.log" 2>&1 &
  site_pid=$!
  for _ in $(seq 50); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/p/0.html')" \
      2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

# A job file: NAME DEPTH LIMIT [INCREMENTAL]. Local sites are allowed (allow_local), no sign-in.
write_job() {
  mkdir -p "$work/jobs"
  cat >"$work/jobs/$1.json" <<EOF
{
  "format": 1,
  "name": "$1",
  "urls": ["http://127.0.0.1:$port/p/0.html"],
  "depth": $2,
  "page_limit": $3,
  "workers": 4,
  "incremental": ${4:-false},
  "auth_url": "",
  "allow_local": true
}
EOF
}

# The records of a --json crawl, without their time stamps, one per line, sorted.
records_of() {
  python3 - "$1" <<'EOF'
import json, sys
records = []
for line in open(sys.argv[1]):
    record = json.loads(line)
    if "metadata" in record:
        record.pop("crawl_timestamp", None)
        records.append(json.dumps(record, sort_keys=True))
print("\n".join(sorted(records)))
EOF
}

# --- Runs in the container -------------------------------------------------------------------

# What the container runs instead of the program alone: the crawl, then a count of the browser
# processes still alive in it (zombies aside). Its status is the crawl's.
in_container_script='
quarn-indexer crawl --job "$1" --json --report "$XDG_DATA_HOME/quarn-indexer/reports/"
status=$?
left=0
for comm in /proc/[0-9]*/comm; do
  dir=${comm%/comm}
  grep -q chrom "$comm" 2>/dev/null || continue
  grep -q "^State:.*Z" "$dir/status" 2>/dev/null && continue
  left=$((left + 1))
done
echo "uid=$(id -u) browser processes left=$left" >&2
exit $status'

# NAME SHM_SIZE [podman options...]: crawls the job "small" in the image as its own user,
# read-only root, tmpfs /tmp, /dev/shm of SHM_SIZE and the host's network; stdout to NAME.jsonl.
container_crawl() {
  local name="$1" shm="$2"
  shift 2
  podman volume rm -f "quarn-test-$name" >/dev/null 2>&1
  podman run --rm --network host --read-only --tmpfs /tmp --shm-size "$shm" \
    -e QUARN_DEBUG=1 -v "$work/jobs:/etc/quarn/jobs:ro" -v "quarn-test-$name:/var/lib/quarn" \
    "$@" --entrypoint /bin/sh "$image" -c "$in_container_script" crawl \
    /etc/quarn/jobs/small.json >"$work/$name.jsonl" 2>"$work/$name.err"
}

# FILE FLAG: the launch that FILE's debug lines tell of was without FLAG.
launched_without() {
  local line
  line="$(grep -m1 -o "Chromium's flags for this machine:.*" "$1")" || return 1
  [[ "$line" != *"$2"* ]]
}

reports_in_volume() { # VOLUME: the number of HTML reports in it
  local mountpoint
  mountpoint="$(podman volume inspect --format '{{.Mountpoint}}' "$1")" || { echo 0; return; }
  find "$mountpoint/data/quarn-indexer/reports" -name '*.html' 2>/dev/null | wc -l
}

crawl_checks() {
  local status
  note "crawl outside the container: $program"
  "$program" crawl --job "$work/jobs/small.json" --json >"$work/host.jsonl" 2>"$work/host.err"
  status=$?
  check "the crawl outside the container completes (status $status)" [ $status -eq 0 ]
  records_of "$work/host.jsonl" >"$work/host.records"
  check "it gives 7 records" [ "$(wc -l <"$work/host.records")" -eq 7 ]

  note "crawl in the container, with Podman's own seccomp filter"
  container_crawl default 64m
  status=$?
  check "the crawl in the container completes (status $status)" [ $status -eq 0 ]
  records_of "$work/default.jsonl" >"$work/default.records"
  check "its records match those outside the container" cmp -s "$work/host.records" "$work/default.records"
  check "it runs as uid 10001 and leaves no browser process" \
    grep -q "^uid=10001 browser processes left=0$" "$work/default.err"
  check "Chromium keeps its shared memory out of the 64 MiB /dev/shm" \
    grep -q "Chromium's flags for this machine:.*--disable-dev-shm-usage" "$work/default.err"
  check "the report lands on the volume" [ "$(reports_in_volume quarn-test-default)" -eq 1 ]
  if grep -q "runs without its sandbox" "$work/default.err"; then
    note "this container could not make the sandbox's namespaces: Chromium ran without its sandbox"
  else
    note "Chromium kept its sandbox in this container"
  fi

  note "crawl in the container with a seccomp filter that refuses new user namespaces"
  write_seccomp_profile
  container_crawl nouserns 64m --security-opt "seccomp=$work/no-userns.json"
  status=$?
  check "with namespaces refused, the crawl completes (status $status)" [ $status -eq 0 ]
  records_of "$work/nouserns.jsonl" >"$work/nouserns.records"
  check "its records match too" cmp -s "$work/host.records" "$work/nouserns.records"
  check "Chromium goes without its sandbox there, and says so" \
    grep -q "Chromium runs without its sandbox: this container cannot make its namespaces" \
    "$work/nouserns.err"
  check "no browser process is left" grep -q "browser processes left=0$" "$work/nouserns.err"

  note "crawl in the container with a /dev/shm of 1 GiB"
  container_crawl bigshm 1g
  status=$?
  check "with a 1 GiB /dev/shm, the crawl completes (status $status)" [ $status -eq 0 ]
  records_of "$work/bigshm.jsonl" >"$work/bigshm.records"
  check "its records match too" cmp -s "$work/host.records" "$work/bigshm.records"
  note "$(grep -m1 -o "Chromium's flags for this machine:.*" "$work/bigshm.err")"
  check "Chromium uses that /dev/shm" launched_without "$work/bigshm.err" --disable-dev-shm-usage
}

# As a runtime's default filter treats a process without CAP_SYS_ADMIN: no unshare, no clone
# into a new user namespace, no clone3 (so that the C library falls back to clone).
write_seccomp_profile() {
  cat >"$work/no-userns.json" <<'EOF'
{
  "defaultAction": "SCMP_ACT_ALLOW",
  "syscalls": [
    {"names": ["unshare"], "action": "SCMP_ACT_ERRNO", "errnoRet": 1},
    {"names": ["clone"], "action": "SCMP_ACT_ERRNO", "errnoRet": 1,
     "args": [{"index": 0, "value": 268435456, "valueTwo": 268435456, "op": "SCMP_CMP_MASKED_EQ"}]},
    {"names": ["clone3"], "action": "SCMP_ACT_ERRNO", "errnoRet": 38}
  ]
}
EOF
}

bad_job_checks() {
  local status
  echo '{"depth": 99}' >"$work/jobs/bad.json"
  install -m 0600 "$work/jobs/small.json" "$work/jobs/private.json"
  for job in missing bad private; do
    podman run --rm --network host --read-only --tmpfs /tmp -v "$work/jobs:/etc/quarn/jobs:ro" \
      "$image" crawl --job "/etc/quarn/jobs/$job.json" >/dev/null 2>"$work/$job.err"
    status=$?
    check "a $job job file exits 2 (status $status: $(grep -m1 "^quarn-indexer crawl:" "$work/$job.err"))" \
      [ $status -eq 2 ]
  done
}

# The crawl state lives on the volume: a second incremental run, in a new container, finds every
# page unchanged.
state_checks() {
  local run mountpoint
  podman volume rm -f quarn-test-state >/dev/null 2>&1
  for run in first second; do
    podman run --rm --network host --read-only --tmpfs /tmp -v "$work/jobs:/etc/quarn/jobs:ro" \
      -v quarn-test-state:/var/lib/quarn "$image" crawl --job /etc/quarn/jobs/again.json --json \
      >"$work/state-$run.jsonl" 2>"$work/state-$run.err"
  done
  mountpoint="$(podman volume inspect --format '{{.Mountpoint}}' quarn-test-state)"
  check "an incremental job keeps its crawl state on the volume" \
    [ -s "$mountpoint/data/quarn-indexer/state/again.sqlite" ]
  check "its next run, in a new container, finds the 7 pages unchanged" \
    [ "$(grep -c '"unchanged":true' "$work/state-second.jsonl")" -eq 7 ]
}

# The program as the container's first process, stopped with SIGTERM as a cluster stops a pod.
sigterm_checks() {
  local status started stopped
  podman rm -f quarn-test-term >/dev/null 2>&1
  podman volume rm -f quarn-test-term >/dev/null 2>&1
  podman run --name quarn-test-term --network host --read-only --tmpfs /tmp --shm-size 64m \
    -v "$work/jobs:/etc/quarn/jobs:ro" -v quarn-test-term:/var/lib/quarn "$image" \
    crawl --job /etc/quarn/jobs/large.json --report /var/lib/quarn/data/quarn-indexer/reports/ \
    >"$work/term.out" 2>"$work/term.err" &
  local run=$!
  for _ in $(seq 600); do
    grep -q "Successfully crawled" "$work/term.out" 2>/dev/null && break
    sleep 0.1
  done
  started=$(date +%s%N)
  podman stop --time 60 quarn-test-term >/dev/null
  stopped=$(date +%s%N)
  wait $run
  status=$?
  podman rm -f quarn-test-term >/dev/null 2>&1
  note "SIGTERM to the end of the container: $(((stopped - started) / 1000000)) ms"
  check "SIGTERM to the program as the container's first process exits 143 (status $status)" \
    [ $status -eq 143 ]
  check "it ends as Stop does: statistics, then the cancellation" \
    grep -q "Operation cancelled" "$work/term.out"
  check "its report lands on the volume" [ "$(reports_in_volume quarn-test-term)" -eq 1 ]
}

# --- Kubernetes ------------------------------------------------------------------------------

kustomize_checks() {
  if ! command -v kubectl >/dev/null; then
    report SKIP "the Kubernetes files: kubectl is not installed (Debian 12 has no package)"
    return 1
  fi
  kubectl kustomize "$root/packaging/kubernetes/overlays/example" >"$work/example.yaml" ||
    { report FAIL "kubectl kustomize renders the example"; return 1; }
  report PASS "kubectl kustomize renders the example"
  rendered_file_checks >"$work/kustomize.txt"
  while IFS= read -r line; do
    results+=("$line")
    echo "$line"
  done <"$work/kustomize.txt"
}

rendered_file_checks() {
  python3 - "$work/example.yaml" <<'EOF'
import sys, yaml
docs = [d for d in yaml.safe_load_all(open(sys.argv[1])) if d]
kinds = [d["kind"] for d in docs]
jobs = [d for d in docs if d["kind"] == "CronJob"]
def say(ok, text):
    print(("PASS: " if ok else "FAIL: ") + text)
say(len(jobs) == 2 and len({j["metadata"]["name"] for j in jobs}) == 2, "two CronJobs, one per site")
say("Secret" not in kinds, "no Secret is rendered: the token is never in these files")
maps = [d for d in docs if d["kind"] == "ConfigMap"]
say(all("token" not in str(m.get("data", {})).lower() for m in maps), "no ConfigMap holds a token")
for job in jobs:
    name = job["metadata"]["name"]
    spec = job["spec"]
    run = spec["jobTemplate"]["spec"]
    pod = run["template"]["spec"]
    c = pod["containers"][0]
    env = {e["name"]: e for e in c.get("env", [])}
    token = env.get("QUARN_TOKEN", {})
    say("value" not in token and token.get("valueFrom", {}).get("secretKeyRef", {}).get("name") == "quarn-indexer-token"
        and not any("token" in a.lower() for a in c.get("args", [])),
        f"{name}: QUARN_TOKEN from the Secret by secretKeyRef, not in its arguments")
    res = c.get("resources", {})
    say(res.get("limits") == {"cpu": "2", "memory": "2Gi"} and res.get("requests") == res.get("limits"),
        f"{name}: requests and limits of 2 CPU and 2Gi")
    say(spec.get("concurrencyPolicy") == "Forbid" and spec.get("startingDeadlineSeconds", 0) > 0
        and run.get("activeDeadlineSeconds", 0) > 0 and "backoffLimit" in run,
        f"{name}: Forbid, startingDeadlineSeconds, activeDeadlineSeconds {run.get('activeDeadlineSeconds')}, backoffLimit")
    rules = run.get("podFailurePolicy", {}).get("rules", [])
    say(pod.get("restartPolicy") == "Never" and any(r["action"] == "FailJob" and 2 in r.get("onExitCodes", {}).get("values", []) for r in rules),
        f"{name}: podFailurePolicy fails the job on exit 2, restartPolicy Never")
    sc = c.get("securityContext", {})
    say(pod.get("securityContext", {}).get("runAsNonRoot") is True and sc.get("readOnlyRootFilesystem") is True
        and sc.get("allowPrivilegeEscalation") is False and pod.get("terminationGracePeriodSeconds", 0) >= 30,
        f"{name}: runAsNonRoot, readOnlyRootFilesystem, no privilege escalation, grace {pod.get('terminationGracePeriodSeconds')} s")
    vols = {v["name"]: v for v in pod["volumes"]}
    mounts = {m["mountPath"]: vols[m["name"]] for m in c["volumeMounts"]}
    say("emptyDir" in mounts.get("/tmp", {}) and mounts.get("/dev/shm", {}).get("emptyDir", {}).get("medium") == "Memory"
        and "persistentVolumeClaim" in mounts.get("/var/lib/quarn", {}) and "configMap" in mounts.get("/etc/quarn/jobs", {}),
        f"{name}: /tmp and /dev/shm (memory) emptyDirs, the volume claim, the job's ConfigMap")
EOF
}

# The docs CronJob's pod, as a Pod with its ConfigMap (holding the local job) and its volume
# claim, for `podman kube play`: the site's network is the host's. The Secret goes to secret.yaml:
# Podman takes it as a secret of its own, which secretKeyRef then names.
write_kube_pod() {
  python3 - "$work/example.yaml" "$work/jobs/small.json" "$image" "$work/secret.yaml" \
    >"$work/pod.yaml" <<'EOF'
import base64, sys, yaml
docs = [d for d in yaml.safe_load_all(open(sys.argv[1])) if d]
job = next(d for d in docs if d["kind"] == "CronJob" and d["metadata"]["name"].endswith("-docs"))
template = job["spec"]["jobTemplate"]["spec"]["template"]
spec = template["spec"]
spec["hostNetwork"] = True
spec["containers"][0]["image"] = sys.argv[3]
volumes = {v["name"]: v for v in spec["volumes"]}
pod = {"apiVersion": "v1", "kind": "Pod",
       "metadata": {"name": "quarn-indexer-docs-test", "labels": template["metadata"]["labels"]},
       "spec": spec}
config_map = {"apiVersion": "v1", "kind": "ConfigMap",
              "metadata": {"name": volumes["job"]["configMap"]["name"]},
              "data": {"job.json": open(sys.argv[2]).read()}}
secret = {"apiVersion": "v1", "kind": "Secret", "metadata": {"name": "quarn-indexer-token"},
          "data": {"token": base64.b64encode(b"not-a-real-token").decode()}}
claim = {"apiVersion": "v1", "kind": "PersistentVolumeClaim",
         "metadata": {"name": volumes["home"]["persistentVolumeClaim"]["claimName"]},
         "spec": {"accessModes": ["ReadWriteOnce"], "resources": {"requests": {"storage": "1Gi"}}}}
yaml.safe_dump(secret, open(sys.argv[4], "w"), sort_keys=False)
yaml.safe_dump_all([claim, config_map, pod], sys.stdout, sort_keys=False)
EOF
}

kube_play_checks() {
  local status identity volume=quarn-indexer-data-docs container=quarn-indexer-docs-test-indexer
  write_kube_pod || { report FAIL "the CronJob's pod template becomes a Pod"; return; }
  remove_kube_pod
  podman secret create quarn-indexer-token "$work/secret.yaml" >/dev/null
  if ! podman kube play "$work/pod.yaml" >"$work/play.log" 2>&1; then
    report FAIL "podman kube play starts the pod: $(tail -1 "$work/play.log")"
    return
  fi
  status="$(timeout 300 podman wait "$container")"
  podman logs "$container" >"$work/pod.out" 2>"$work/pod.err"
  check "the CronJob's pod, played by Podman, completes the job (status $status)" [ "$status" = 0 ]
  check "its report lands on the volume claim's volume" [ "$(reports_in_volume "$volume")" -eq 1 ]
  identity="$(podman inspect --format '{{.Config.User}} {{.HostConfig.ReadonlyRootfs}}' \
    "$container")"
  check "it ran as uid 10001 with a read-only root (user, read-only: $identity)" \
    grep -Eqx '10001(:10001)? true' <<<"$identity"
  check "with every capability dropped, Chromium goes without its sandbox and says so" \
    grep -q "Chromium runs without its sandbox" "$work/pod.err"
  remove_kube_pod
}

# The pod, its volumes (the claim's and the ConfigMap's, which Podman keeps) and the secret.
remove_kube_pod() {
  local name
  podman kube down "$work/pod.yaml" >/dev/null 2>&1
  for name in $(sed -n 's/^  name: \(quarn-indexer-\(data\|job\)-docs.*\)$/\1/p' "$work/pod.yaml"); do
    podman volume rm -f "$name" >/dev/null 2>&1
  done
  podman secret rm quarn-indexer-token >/dev/null 2>&1
}

# --- The run ---------------------------------------------------------------------------------

cleanup() {
  [ -n "${site_pid:-}" ] && kill "$site_pid" 2>/dev/null
  podman rm -f quarn-test-term >/dev/null 2>&1
  for v in default nouserns bigshm state term; do podman volume rm -f "quarn-test-$v" >/dev/null 2>&1; done
}

main() {
  trap cleanup EXIT
  mkdir -p "$work"
  install_tools || { report FAIL "installing podman, runc, debootstrap, python3-yaml"; finish; }
  configure_podman
  check "the package and its program are there" find_package || finish
  note "package: $deb"
  check "a base image is there" find_base_image || finish
  check "a container runs here" containers_run || finish
  check "the image builds" build_image || finish
  image_checks
  make_site
  check "the site is served on 127.0.0.1" start_site || finish
  write_job small 2 20
  write_job large 10 5000
  write_job again 2 20 true
  crawl_checks
  bad_job_checks
  state_checks
  sigterm_checks
  kustomize_checks && kube_play_checks
  finish
}

# Bash reads all of main before it runs it, so that an edit of this file cannot reach a run.
main
