# Sourced by the steps that build the Windows presets themselves.
# preset_build STEP PRESET CONFIGURE_LOG [TARGET...]: configures PRESET
# (its output to CONFIGURE_LOG, shown when it fails) and builds it, or only
# the TARGETs, on $jobs jobs; on a failure says which under STEP's name and
# returns 1.
preset_build() {
  local step=$1 preset=$2 log=$3
  shift 3
  echo "== $preset: configure and build"
  if ! cmake --preset "$preset" >"$log" 2>&1; then
    cat "$log"
    echo "$step: $preset: configure failed"
    return 1
  fi
  local targets=()
  (($#)) && targets=(--target "$@")
  if ! cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"; then
    echo "$step: $preset: build failed"
    return 1
  fi
}
