#!/bin/sh
# zlib, x264, dav1d and FFmpeg for orvane.exe: Debian's own source packages, fetched with apt, built as
# static libraries for x86_64-w64-mingw32 into OUT/prefix (zlib for FFmpeg's PNG codec, dav1d for
# AV1). A stamp beside each step lets the next run reuse what is there; FFmpeg's stamp holds its
# configure flags, so a change to them builds it again. Delete OUT/prefix (or OUT altogether) to
# build everything again.
#
#   scripts/build-win64-deps.sh OUT [JOBS]
#
# Only what the command reads and writes is configured: the decoders of what recorders and editors
# write, the encoders the command picks by default, the containers it names, the file and pipe
# protocols. Nothing is detected from the machine (--disable-autodetect), so the result does not
# depend on which other libraries happen to be installed.
#
# AV1 (OBS records it) is decoded by libdav1d: FFmpeg 5.1's own av1 decoder decodes only through a
# hardware accelerator. dav1d is built with meson and ninja from a cross file written into OUT, with
# its nasm assembly; it brings its own Windows threads, so it adds no DLL.
set -eu

out=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${2:-2}
src=$out/src
prefix=$out/prefix
host=x86_64-w64-mingw32
# The posix flavour of Debian's mingw-w64: std::thread and std::mutex in the command need it.
cc=$host-gcc-posix
cxx=$host-g++-posix

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

# apt-get source needs a deb-src entry; one is added for every deb entry of the machine's own
# sources (same archive, suites and components), in the format each file uses.
add_source_entries() {
    list=/etc/apt/sources.list.d/orvane-deb-src
    [ -f $list.sources ] || [ -f $list.list ] && return 0
    if apt-get source --print-uris -qq ffmpeg >/dev/null 2>&1; then return 0; fi
    tmp=$(mktemp)
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # One paragraph per entry; an entry of type deb (and not already deb-src) is copied as deb-src.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb/ && !/(^|\n)Types:[^\n]*deb-src/ {
                 sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
    done
    if [ -s "$tmp" ]; then
        $sudo cp "$tmp" $list.sources
    else
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' >"$tmp"
        $sudo cp "$tmp" $list.list
    fi
    $sudo chmod 644 $list.*
    rm -f "$tmp"
    $sudo apt-get update -qq
}

fetch() {
    [ -f "$src/.fetched-$1" ] && return 0
    add_source_entries
    mkdir -p "$src"
    # Unpacked with Debian's patches applied, as Debian builds them; the .dsc and tarballs stay
    # beside the trees for the sources archive of the release.
    (cd "$src" && apt-get source -qq "$1")
    touch "$src/.fetched-$1"
}

tree() { find "$src" -maxdepth 1 -type d -name "$1-*" | head -n 1; }

build_zlib() {
    [ -f "$prefix/.zlib" ] && return 0
    dir=$(tree zlib)
    rm -rf "$out/zlib-build" && mkdir -p "$out/zlib-build"
    cd "$out/zlib-build"
    CHOST=$host CC=$cc AR=$host-ar RANLIB=$host-ranlib "$dir/configure" --static --prefix="$prefix"
    make -j "$jobs" libz.a
    make install
    touch "$prefix/.zlib"
}

build_x264() {
    [ -f "$prefix/.x264" ] && return 0
    dir=$(tree x264)
    rm -rf "$out/x264-build" && mkdir -p "$out/x264-build"
    cd "$out/x264-build"
    CC=$cc "$dir/configure" --prefix="$prefix" --host=$host --cross-prefix=$host- \
        --enable-static --disable-cli --disable-opencl --disable-lavf --disable-swscale \
        --disable-ffms --disable-gpac --disable-lsmash --enable-strip
    make -j "$jobs"
    make install
    touch "$prefix/.x264"
}

# meson takes the cross toolchain from a file; it is written again on every build, so it
# follows this script.
meson_cross_file() {
    cat >"$out/meson-cross-$host.ini" <<EOF
[binaries]
c = '$cc'
cpp = '$cxx'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = 'pkg-config'
nasm = 'nasm'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
    echo "$out/meson-cross-$host.ini"
}

build_dav1d() {
    [ -f "$prefix/.dav1d" ] && return 0
    dir=$(tree dav1d)
    cross=$(meson_cross_file)
    rm -rf "$out/dav1d-build"
    meson setup "$out/dav1d-build" "$dir" --cross-file "$cross" --prefix "$prefix" --libdir lib \
        --buildtype release --default-library static --strip \
        -Denable_asm=true -Denable_tools=false -Denable_examples=false -Denable_tests=false
    ninja -C "$out/dav1d-build" -j "$jobs"
    ninja -C "$out/dav1d-build" install
    touch "$prefix/.dav1d"
}

build_ffmpeg() {
    set -- \
        --prefix="$prefix" --target-os=mingw32 --arch=x86_64 --enable-cross-compile \
        --cross-prefix=$host- --cc=$cc --cxx=$cxx --pkg-config=pkg-config --pkg-config-flags=--static \
        --extra-cflags="-I$prefix/include" --extra-ldflags="-L$prefix/lib" \
        --enable-gpl --enable-libx264 --enable-libdav1d --enable-static --disable-shared \
        --disable-autodetect --enable-w32threads --enable-zlib \
        --disable-programs --disable-doc --disable-network --disable-debug \
        --disable-avdevice --disable-avfilter --disable-postproc \
        --disable-everything \
        --enable-protocol=file,pipe \
        --enable-decoder=h264,hevc,vp9,libdav1d,prores,mjpeg,utvideo,ffv1,png,bmp,rawvideo \
        --enable-decoder=aac,aac_latm,opus,mp3,mp3float,mp2,mp2float,flac,vorbis,ac3,eac3,alac \
        --enable-decoder='pcm_*' \
        --enable-decoder=movtext,subrip,srt,ass,ssa,webvtt \
        --enable-encoder=libx264,libx264rgb,aac,ffv1,utvideo,png,flac,pcm_s16le,pcm_s24le,pcm_f32le \
        --enable-encoder=movtext,subrip,srt,ass,ssa,webvtt \
        --enable-parser=h264,hevc,vp9,av1,mjpeg,png,aac,aac_latm,opus,mpegaudio,flac,vorbis,ac3 \
        --enable-bsf=h264_mp4toannexb,hevc_mp4toannexb,aac_adtstoasc,vp9_superframe,av1_frame_merge,extract_extradata \
        --enable-demuxer=mov,matroska,avi,mpegts,image2,image2pipe,png_pipe,bmp_pipe,mjpeg,h264,hevc,ivf,obu \
        --enable-demuxer=wav,aac,mp3,flac,ogg,srt,ass,webvtt,rawvideo \
        --enable-muxer=mp4,mov,ipod,ismv,psp,3gp,f4v,matroska,webm,avi,mpegts,image2,image2pipe \
        --enable-muxer=wav,flac,srt,ass,webvtt,null
    flags=$(printf '%s\n' "$@")
    [ -f "$prefix/.ffmpeg" ] && [ "$(cat "$prefix/.ffmpeg")" = "$flags" ] && return 0
    dir=$(tree ffmpeg)
    rm -rf "$out/ffmpeg-build" && mkdir -p "$out/ffmpeg-build"
    cd "$out/ffmpeg-build"
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" "$dir/configure" "$@"
    make -j "$jobs"
    make install
    printf '%s\n' "$flags" >"$prefix/.ffmpeg"
}

fetch zlib
fetch x264
fetch dav1d
fetch ffmpeg
build_zlib
build_x264
build_dav1d
build_ffmpeg
