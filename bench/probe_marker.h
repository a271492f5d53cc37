/* The text the hand-off probe writes as soon as it runs; the benchmark
 * waits for it. Shared by the C probe and the C++ benchmark. */
#ifndef BENCH_PROBE_MARKER_H
#define BENCH_PROBE_MARKER_H

static const char kProbeMarker[] = "<probe ran>";

#endif
