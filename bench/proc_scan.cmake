# Process and file-holder look-ups under /proc beside pidof and fuser.
tolvane_add_bench(proc_scan_bench SOURCES proc_scan_bench.cpp LIBS halvek)
