#!/bin/sh
# How close the demo's depth of field comes to a thin lens, at focal planes
# 3, 13, 25, 35 and 40 with the camera at tick CLOCK (default 0): for each, a screenshot of
# the demo, the aperture that fits it best (dof-lensref --fit), and the
# figures of the demo and of the sharp picture (no depth of field) against
# the reference at that aperture. Prints a Markdown table; the pictures stay
# in OUT (default /tmp/dof-lensref).
#
#   tools/lensref/measure.sh [BUILD_DIR] [OUT]
#
# APERTURE=A takes radius A at every plane instead of searching one, and
# APERTURE=effect the effect's own float lensRadius. SAMPLES=N sets the views
# per reference (default 256).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
out=${2:-/tmp/dof-lensref}
samples=${SAMPLES:-256}
clock=${CLOCK:-0}
mkdir -p "$out"
cd "$root/content"

echo "| focal plane | aperture | demo PSNR | demo SSIM | sharp PSNR | sharp SSIM |"
echo "|---|---|---|---|---|---|"
for focus in 3 13 25 35 40; do
    # The demo starts at 25 and each key moves the plane by 0.25.
    steps=$(( (focus - 25) * 4 ))
    if [ "$steps" -lt 0 ]; then keys="--keys left*$(( -steps ))"
    elif [ "$steps" -gt 0 ]; then keys="--keys right*$steps"
    else keys=""; fi
    # shellcheck disable=SC2086
    "$bin/dof" --headless --clock "$clock" $keys --frames 30 --screenshot "$out/demo-$focus.png"
    "$bin/dof-lensref" --clock "$clock" --focus "$focus" --aperture 0 --samples 1 --out "$out/sharp-$focus.png"
    if [ -z "${APERTURE:-}" ]; then
        line=$("$bin/dof-lensref" --clock "$clock" --focus "$focus" --samples "$samples" --fit \
            --compare "$out/demo-$focus.png" --out "$out/reference-$focus.png")
        aperture=$(echo "$line" | awk '{print $2}')
        demo=$(echo "$line" | awk '{print $4, $7}')
        given="--aperture $aperture"
    else
        # "effect": the tool's default, the effect's own lensRadius.
        if [ "$APERTURE" = effect ]; then given=""; else given="--aperture $APERTURE"; fi
        aperture=$APERTURE
        # shellcheck disable=SC2086
        line=$("$bin/dof-lensref" --clock "$clock" --focus "$focus" --samples "$samples" $given \
            --compare "$out/demo-$focus.png" --out "$out/reference-$focus.png")
        demo=$(echo "$line" | awk '{print $2, $5}')
    fi
    # shellcheck disable=SC2086
    line=$("$bin/dof-lensref" --clock "$clock" --focus "$focus" --samples "$samples" $given \
        --compare "$out/sharp-$focus.png" --out "$out/reference-sharp-$focus.png")
    sharp=$(echo "$line" | awk '{print $2, $5}')
    echo "$demo $sharp" | awk -v f="$focus" -v a="$aperture" \
        '{printf "| %s | %s | %s dB | %s | %s dB | %s |\n", f, a, $1, $2, $3, $4}'
done
