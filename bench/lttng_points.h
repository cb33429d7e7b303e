// LTTng-UST tracepoints with the same payload as the trace benchmark's value points: one that no
// session ever enables, and one- and two-argument points that the benchmark script enables in
// an in-memory (snapshot) session when a session daemon can run.
#undef LTTNG_UST_TRACEPOINT_PROVIDER
#define LTTNG_UST_TRACEPOINT_PROVIDER tolvane_bench
#undef LTTNG_UST_TRACEPOINT_INCLUDE
#define LTTNG_UST_TRACEPOINT_INCLUDE "lttng_points.h"

#if !defined(TOLVANE_BENCH_LTTNG_POINTS_H) || defined(LTTNG_UST_TRACEPOINT_HEADER_MULTI_READ)
#define TOLVANE_BENCH_LTTNG_POINTS_H

#include <lttng/tracepoint.h>

LTTNG_UST_TRACEPOINT_EVENT(tolvane_bench, never_enabled, LTTNG_UST_TP_ARGS(int, pid),
                           LTTNG_UST_TP_FIELDS(lttng_ust_field_integer(int, pid, pid)))
LTTNG_UST_TRACEPOINT_EVENT(tolvane_bench, one_argument, LTTNG_UST_TP_ARGS(int, pid),
                           LTTNG_UST_TP_FIELDS(lttng_ust_field_integer(int, pid, pid)))
LTTNG_UST_TRACEPOINT_EVENT(tolvane_bench, two_arguments, LTTNG_UST_TP_ARGS(int, pid, unsigned, id),
                           LTTNG_UST_TP_FIELDS(lttng_ust_field_integer(int, pid, pid)
                                                   lttng_ust_field_integer(unsigned, id, id)))

#endif

#include <lttng/tracepoint-event.h>
