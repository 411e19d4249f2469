# The learned detector's sources but the AVX2 and wider files, relative to the repository: the native
# library (names/CMakeLists.txt) and the page (web/CMakeLists.txt) build the same list.
set(NAME_NET_SOURCES
  names/name_planes.cpp
  names/name_features.cpp
  names/name_net.cpp
  names/grown_spans.cpp
  names/name_net_kernels.cpp
  names/name_net_weights.cpp
  names/check_net_weights.cpp
  names/simd/name_net_sse2.cpp
  names/simd/name_candidates_sse2.cpp
  names/simd/name_planes_sse2.cpp
)
