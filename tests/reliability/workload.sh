# Helpers of reliability.sh: workloads, runs of the tools, clocks. Sourced;
# uses $zarnce and $cedb.

# now_ms: milliseconds of a monotonic-enough clock.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# random_below LIMIT: sets REPLY to a random number in [0, LIMIT).
random_below() { REPLY=$(((RANDOM * 32768 + RANDOM) % $1)); }

# ms_to_s MS: the duration as seconds for sleep.
ms_to_s() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# xpm_image N: a 32 by 32 two-colour XPM image, one of eight patterns.
xpm_image() {
  local row a b i
  a=$(printf '%*s' $((($1 % 8) * 4)) '' | tr ' ' 0)
  b=$(printf '%*s' $((32 - ($1 % 8) * 4)) '' | tr ' ' 1)
  row="$a$b"
  printf '/* XPM */\nstatic char *icon[] = {\n"32 32 2 1",\n"0 c white",\n"1 c black",\n'
  for ((i = 0; i < 32; i++)); do printf '"%s",\n' "$row"; done
  printf '};\n'
}
xpm_images=()
for ((n = 0; n < 8; n++)); do xpm_images+=("$(xpm_image "$n")"); done

# make_workload DIR PREFIX N [shared]: writes DIR/commands with N program
# items named PREFIX1..PREFIXN (every third a document), their XPM images and
# scratch files, and DIR/zarn/windows/win.ini with extensions for half of
# them. With "shared", adds three items every such workload has, and the
# win.ini binds only their extensions. Also writes DIR/tempfiles (the files
# the run must delete, in record order) and DIR/filenames (the Files names
# the run binds).
make_workload() {
  local dir=$1 prefix=$2 count=$3 shared=${4:-} k name line
  mkdir -p "$dir/zarn/windows"
  : >"$dir/tempfiles"
  : >"$dir/filenames"
  {
    echo "[ShowGroup(Reliability,1)]"
    local names=()
    for ((k = 1; k <= count; k++)); do names+=("$prefix$k"); done
    [ -n "$shared" ] && names+=(s1 s2 s3)
    for name in "${names[@]}"; do
      printf '%s' "${xpm_images[${#name} % 8]}" >"$dir/$name.xpm"
      printf '%s' "${xpm_images[(${#name} + 3) % 8]}" >"$dir/$name-mask.xpm"
      : >"$dir/$name.tmp1"
      : >"$dir/$name.tmp2"
      printf '%s\n' "$dir/$name.xpm" "$dir/$name-mask.xpm" "$dir/$name.tmp1" "$dir/$name.tmp2" >>"$dir/tempfiles"
      if [[ $name =~ [0-9]$ ]] && (( ${name//[!0-9]/} % 3 == 0 )); then
        line="C:\\APPS\\${name^^}.EXE C:\\DOCS\\${name^^}.DOK"
        echo "$name.dok" >>"$dir/filenames"
      else
        line="C:\\APPS\\${name^^}.EXE"
        echo "$name.exe" >>"$dir/filenames"
      fi
      echo "[AddItem($line,${name^},$dir/$name.xpm,$dir/$name-mask.xpm,$dir/$name.tmp1,$dir/$name.tmp2,0)]"
    done
  } >"$dir/commands"
  {
    echo "[windows]"
    echo "Programs=com exe bat pif"
    echo
    echo "[Extensions]"
    if [ -n "$shared" ]; then
      for k in 1 2 3; do echo "sx$k=s$k.exe ^.sx$k"; echo "*.sx$k" >>"$dir/filenames"; done
    else
      for ((k = 1; k <= count / 2; k++)); do echo "q$k=$prefix$k.exe ^.q$k"; echo "*.q$k" >>"$dir/filenames"; done
    fi
    echo
    echo "[intl]"
    echo "iCountry=1"
  } >"$dir/zarn/windows/win.ini"
}

# run_zarnce DIR HOME: runs the tool over DIR's workload in HOME (made when
# missing); returns its status.
run_zarnce() {
  mkdir -p "$2"
  HOME=$2 ZARNDIR=$1/zarn "$zarnce" "$1/commands" </dev/null
}

# start_zarnce DIR HOME: the same in the background; sets pid.
start_zarnce() {
  mkdir -p "$2"
  HOME=$2 ZARNDIR=$1/zarn "$zarnce" "$1/commands" </dev/null &
  pid=$!
}

# wait_for_handlers PID SIG: waits (two seconds at most) until PID catches
# SIG, so that the signal meets the tool and not its start-up.
wait_for_handlers() {
  local number mask key value i
  number=$(kill -l "$2")
  for ((i = 0; i < 2000; i++)); do
    [ -r "/proc/$1/status" ] || return 1
    mask=0
    while read -r key value; do
      [ "$key" = SigCgt: ] && mask=$value
    done <"/proc/$1/status"
    (((16#$mask >> (number - 1)) & 1)) && return 0
    sleep 0.001
  done
  return 1
}

# dump HOME: the database under HOME as cedb's JSON.
dump() { HOME=$1 "$cedb" dump --json; }

# entries JSON: one sorted line per entry: [namespace, attributes].
entries() { jq -c '.namespaces[] as $n | $n.entries[] | [$n.name, .]' "$1" | sort; }

# flip_byte FILE OFFSET MASK: xors the byte at OFFSET with MASK, in place.
flip_byte() {
  local old
  old=$(od -An -tu1 -j"$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((old ^ $3)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
