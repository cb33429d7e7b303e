#!/usr/bin/env bash
# Trace files across systems. A file saved on Linux (../korvil_shared/data) and one saved under
# Wine by the Windows build (data/trace-wine.*) read with this build's program give the lines
# and the exports they gave where they were made, byte for byte; a file this build's probe saves
# now reads back, under a name that is not ASCII too.
#   trace_files_test.sh RUN TOLVANE PROBE LINUX_DATA OWN_DATA
# RUN runs a program of this build ("" for none; the Windows build's scripts/wine-run.sh).
# scripts/make_trace_fixture.sh makes data/trace-wine.* again.
set -uo pipefail
run=$1
tolvane=$2
probe=$3
linux_data=$4
own_data=$5
source "$(dirname "$0")/../tools/check.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
# Times in UTC, as the fixtures were written; names in UTF-8 on both sides.
export TZ=UTC LC_ALL=C.UTF-8

program() {
  if [ -n "$run" ]; then bash "$run" "$@"; else "$@"; fi
}
show() { program "$tolvane" trace show "$@"; }
export_to() { program "$tolvane" trace export "$1" --format "$2" "$3" >/dev/null; }

# The files of a CTF folder one after another, each as "== NAME ==\n", its bytes and "\n", with
# the random trace UUID (text and bytes) and the trace name masked, as the fixtures keep them.
masked_ctf() {
  perl -e '
    my $dir = shift;
    local $/;
    open(my $m, "<", "$dir/metadata") or exit 1;
    my $metadata = <$m>;
    my ($text) = $metadata =~ /uuid = "([0-9a-f-]+)"/ or exit 1;
    (my $hex = $text) =~ s/-//g;
    my $bytes = pack("H*", $hex);
    opendir(my $d, $dir) or exit 1;
    for my $name (sort grep { !/^\./ } readdir($d)) {
      open(my $f, "<:raw", "$dir/$name") or exit 1;
      my $all = <$f>;
      if ($name eq "metadata") {
        $all =~ s/\Q$text\E/UUID/g;
        $all =~ s/trace_name = "[^"]*"/trace_name = "TRACE"/g;
      } else {
        $all =~ s/\Q$bytes\E/"\0" x 16/ge;
      }
      print "== $name ==\n$all\n";
    }' "$1"
}

same_as() {  # same_as FILE EXPECTED(.gz)
  case $2 in
    *.gz) cmp -s "$1" <(gzip -dc "$2") ;;
    *) cmp -s "$1" "$2" ;;
  esac
}

# --- saved on Linux --------------------------------------------------------------------------
gzip -dc "$linux_data/trace-multi.trace.gz" >multi.trace
show multi.trace >multi.show 2>&1
check "a Linux trace file of several writers shows as on Linux" \
  same_as multi.show "$linux_data/trace-multi.show.gz"
export_to multi.trace csv multi.csv
check "its CSV export is Linux's" same_as multi.csv "$linux_data/trace-multi.csv.gz"
export_to multi.trace chrome multi.json
check "its trace-event export is Linux's" same_as multi.json "$linux_data/trace-multi.json.gz"
export_to multi.trace ctf multi.ctf
masked_ctf multi.ctf >multi.ctf.masked
check "its CTF export is Linux's" same_as multi.ctf.masked "$linux_data/trace-multi.ctf.gz"
gzip -dc "$linux_data/trace-v1.trace.gz" >v1.trace
show v1.trace >v1.show 2>&1
check "a Linux trace file of the first format version shows as on Linux" \
  same_as v1.show "$linux_data/trace-v1.show"

# --- saved under Wine ------------------------------------------------------------------------
gzip -dc "$own_data/trace-wine.trace.gz" >wine.trace
show wine.trace >wine.show 2>&1
check "a trace file saved under Wine shows as it did there" same_as wine.show "$own_data/trace-wine.show"
export_to wine.trace csv wine.csv
check "its CSV export is the one made there" same_as wine.csv "$own_data/trace-wine.csv"

# --- saved now ---------------------------------------------------------------------------------
program "$probe" fresh.trace
check "the probe saves its own buffer" test -s fresh.trace
show fresh.trace >fresh.show 2>&1
for line in "INF tolvane trace_file_probe.cpp:[0-9]+ cycle 249" \
  'WRN tolvane trace_file_probe.cpp:[0-9]+ section "ShmAxis" not found' \
  "ERR tolvane trace_file_probe.cpp:[0-9]+ second writer 2"; do
  check "the saved file shows: $line" grep -qE -- "$line\$" fresh.show
done
check "what the ring lost is said first" grep -q "lost$" <(head -1 fresh.show)
# -n with more lines than there are: all of them, also past what 32 bits count.
for n in 4294967296 18446744073709551615; do
  show -n $n fresh.trace >last.show 2>&1
  check "show -n $n: every entry" cmp -s last.show <(tail -n +2 fresh.show)
done
# The words of that line are the file's own: a file whose overflow message holds an escape
# sequence and a line break shows them escaped, as an entry's text, on one line.
perl -e '
  local $/;
  open(my $f, "<:raw", $ARGV[0]) or exit 1;
  my $all = <$f>;
  my $words = "\e]0;x\a\nERR fake";
  $all =~ s/### Trace overflow/$words . " " x (18 - length $words)/e or exit 1;
  print $all;' fresh.trace >crafted.trace
for how in "" --follow; do
  show crafted.trace $how >crafted.show 2>&1
  check "show $how: a lost line's control characters from the file are escaped" \
    grep -qF '\x1b]0;x\x07\nERR fake' <(head -1 crafted.show)
  check "show $how: with no escape or bell of its own, and no line more" \
    test "$(tr -dc '\033\007' <crafted.show | wc -c) $(wc -l <crafted.show)" = "0 $(wc -l <fresh.show)"
done
# The ring counts what it lost in 64 bits: a ring that lapped for hours has lost more than 2^31
# entries, and says how many as it counts them.
for lost in 3000000000 5000000000; do
  perl -e '
    my $lost = shift;
    local $/;
    open(my $f, "<:raw", $ARGV[0]) or exit 1;
    my $all = <$f>;
    my $system = 0x40;
    my ($labels, $messages, $strings) = unpack("VVV", substr($all, $system + 0x18, 12));
    sub up { my ($v, $a) = @_; int(($v + $a - 1) / $a) * $a }
    my $tables = up(0x200 + 0x40 + 320 * 0x80, 64) + 0x100;
    my $control = up($tables + $labels * 4 + $messages * 10 + $strings, 64) + 4096 + 7 * 64;
    substr($all, $system + $control + 0x48, 16) = pack("Q<Q<", $lost, 0);
    print $all;' $lost fresh.trace >lost.trace
  says="### Trace overflow: $lost item(s) lost"
  show lost.trace >lost.show 2>&1
  check "show says $lost entries were lost" test "$(head -1 lost.show)" = "$says"
  export_to lost.trace csv lost.csv
  check "so does the CSV export" grep -qF "0.000,,,,,,,,,$says" lost.csv
done
# Perl that reads the trace file named by its first argument whole into $all, with where its
# system header lies and the ring's size and geometry as that header gives them.
read_ring='
  local $/;
  open(my $f, "<:raw", $ARGV[0]) or exit 1;
  my $all = <$f>;
  my $system = 0x40;
  my ($total, $segments, $segmentBytes) =
    (unpack("Q<", substr($all, $system + 0x10, 8)), unpack("V", substr($all, $system + 0x24, 4)),
     unpack("Q<", substr($all, $system + 0x28, 8)));
'
# A file whose every segment was claimed again before it was saved holds no entry, only what the
# ring lost: every output says so.
perl -e "$read_ring"'
  my $ring = $system + $total - $segments * $segmentBytes;
  substr($all, $ring + $_ * $segmentBytes, 8) = pack("Q<", 0) for 0 .. $segments - 1;
  print $all;' fresh.trace >emptied.trace
lost_line=$(head -1 fresh.show)
show emptied.trace >emptied.show 2>&1
check "show of a file without entries says what was lost" test "$(cat emptied.show)" = "$lost_line"
export_to emptied.trace csv emptied.csv
check "so does its CSV export" grep -qF "0.000,,,,,,,,,$lost_line" emptied.csv
export_to emptied.trace chrome emptied.json
check "and its trace-event export" grep -qF "\"name\":\"$lost_line\",\"cat\":\"lost\"" emptied.json
# A file of 4000 writers (2 processes of 2000), a CTF stream each. (Their memory is measured on
# Linux, in korvil_ctf_test: under Wine, 40000 files in one folder take minutes to make.)
program "$probe" --writers 2 2000 many.trace
check "a file of many writers is saved" test -s many.trace
export_to many.trace ctf many.ctf
check "and exports as a CTF stream for each of them" test "$(ls many.ctf | wc -l)" -eq 4001
rm -rf many.ctf
name="spår-Ω.trace"
cp fresh.trace "$name"
show "$name" >named.show 2>&1
check "a file whose name is not ASCII shows the same" cmp -s named.show fresh.show
export_to "$name" csv "ut-ä.csv"
export_to fresh.trace csv plain.csv
check "and exports the same into a name that is not ASCII" cmp -s "ut-ä.csv" plain.csv
export_to "$name" ctf "ctf-ø"
check "a CTF folder of a name that is not ASCII" test -s "ctf-ø/metadata"
show missing.trace >missing.out 2>&1
check "a file that is not there is a clean failure" test $? -eq 1
# A header that claims a ring of 4 GiB, with a total size that agrees with its layout only in
# 32-bit arithmetic, and the file cut to that size: refused, never walked.
perl -e "$read_ring"'
  my $ring = $total - $segments * $segmentBytes;
  substr($all, 0x28, 8) = pack("Q<", $ring);
  substr($all, $system + 0x10, 8) = pack("Q<", $ring);
  substr($all, $system + 0x24, 4) = pack("V", 4);
  substr($all, $system + 0x28, 8) = pack("Q<", 1 << 30);
  print substr($all, 0, $system + $ring);' fresh.trace >wrapping.trace
show wrapping.trace >wrapping.out 2>&1
check "a header whose ring wraps a 32-bit size is a clean failure" test $? -eq 1
check "which names the trace buffer's sizes" grep -qE "out of range|disagrees" wrapping.out

[ $failures -eq 0 ]
