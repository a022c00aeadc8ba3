#!/usr/bin/perl
# Checks the block traffic of one copy run against the program's targets,
# from its block trace (TRASBAS_BLOCK_TRACE: a line for every read call,
# "read PATH OFFSET BYTES GOT", and for every record written, "store PATH
# OFFSET" into a mapping or the records gathered for a large write, or "write
# PATH OFFSET" with a pwrite of its own), an strace log
# of its other file calls (strace -f -y -e trace=lseek,fsync,fdatasync,msync)
# and the output database it left:
#
#   io_check.pl TRACE LOG INPUT_BASE OUTPUT_BASE FIRST_MFN
#
# FIRST_MFN is the output's NXTMFN before the run (1 for a new database).
# Prints one "name value" line per figure and "target NAME met|MISSED ..."
# per target; exits 1 when a target is missed.
#
# Targets: per copied record the output receives exactly the master blocks
# the record spans (in ascending order), then, when the next MFN opens a
# cross-reference block, that new block, then the cross-reference block of
# its MFN; between records come the commits: cross-reference blocks that a
# later one follows, renumbered, then block 1 with the control record, and
# the run's last write is a commit's; no output block is read after it was
# written or read before; each input block is read once; no seeks; no fsync
# per record, only a few per commit.
use strict;
use warnings;

my ($blocks, $log, $input, $output, $first) = @ARGV;
die "usage: $0 TRACE LOG INPUT_BASE OUTPUT_BASE FIRST_MFN\n" unless defined $first;

sub slurp {
    my ($path) = @_;
    open(my $f, '<:raw', $path) or die "cannot read $path\n";
    local $/;
    my $bytes = <$f>;
    return $bytes;
}

my $mst = slurp("$output.MST");
my $xrf = slurp("$output.XRF");
my $next = unpack('l<', substr($mst, 4, 4));

# The place of MFN m and the length of its bytes (18 + 6 NVF + data).
sub record_of {
    my ($m) = @_;
    my $k = int(($m - 1) / 127);
    my $e = ($m - 1) % 127 + 1;
    my $pointer = unpack('l<', substr($xrf, $k * 512 + 4 * $e, 4));
    my $block = int($pointer / 2048);
    my $offset = ($pointer % 2048) & 511;
    my $start = ($block - 1) * 512 + $offset;
    my $nvf = unpack('s<', substr($mst, $start + 14, 2));
    my $length = 18 + 6 * $nvf;
    for my $i (0 .. $nvf - 1) {
        $length += unpack('s<', substr($mst, $start + 18 + 6 * $i + 4, 2));
    }
    return ($start, $length, $offset + 1);
}

# The expected writes, as "M <block>" and "X <block>".
my @expected;
my $xrf_block_of = sub { int(($_[0] - 1) / 127) + 1 };
my @records = ($first .. $next - 1);
for my $i (0 .. $#records) {
    my $m = $records[$i];
    my ($start, $length) = record_of($m);
    my $next_position;
    if ($i < $#records) {
        (undef, undef, $next_position) = record_of($records[$i + 1]);
    } else {
        $next_position = unpack('s<', substr($mst, 12, 2));
    }
    # The byte after the record is stored, and its block written, unless the
    # next record begins in a later block and it would land on 501..511.
    my $end = $start + $length;
    my $w = $end % 512 + 1;
    my $stored = !($next_position == 1 && $w >= 501 && $w <= 511);
    my $last = $stored ? int($end / 512) + 1 : int(($end - 1) / 512) + 1;
    push @expected, map { "M $_" } (int($start / 512) + 1 .. $last);
    push @expected, 'X ' . ($xrf_block_of->($m) + 1) if $m % 127 == 0;
    push @expected, 'X ' . $xrf_block_of->($m);
}

my (@writes, %seen_output, %input_reads);
my ($output_rereads, $reopen_reads, $lseeks, $fsyncs) = (0, 0, 0, 0);
my ($input_reads, $input_calls, $output_reads) = (0, 0, 0);
my ($stores, $pwrites) = (0, 0);
my $created = 0;
open(my $trace, '<', $blocks) or die "cannot read $blocks\n";
while (my $line = <$trace>) {
    my ($call, $path, $size, $offset, $result);
    if ($line =~ /^read (\S+) (\d+) (\d+) (-?\d+)$/) {
        ($call, $path, $offset, $size, $result) = ('read', $1, $2, $3, $4);
    } elsif ($line =~ /^(store|write) (\S+) (\d+)$/) {
        ($call, $path, $offset, $size, $result) = ($1, $2, $3, 512, 512);
        $call eq 'store' ? ++$stores : ++$pwrites;
    } else {
        next;
    }
    {
        my $file = $path =~ /\Q$output\E\.MST$/ ? 'M' : $path =~ /\Q$output\E\.XRF$/ ? 'X'
                 : $path =~ /\Q$input\E\.(MST|XRF)$/ ? "I$1" : next;
        my $block = $offset / 512 + 1;
        if ($file =~ /^I/) {
            # The input is read ahead, several blocks per call: each block
            # the call returned counts as read.
            ++$input_calls;
            my $got = $result > 0 ? $result : 0;
            for my $b ($block .. $block + int(($got + 511) / 512) - 1) {
                ++$input_reads;
                ++$input_reads{"$file $b"};
            }
            next;
        }
        my $key = "$file $block";
        if ($call ne 'read') {
            push @writes, $key;
            $seen_output{$key} = 1;
        } else {
            ++$output_reads;
            # The opening that follows the creation reads back its two blocks.
            if ($first == 1 && $created < 2 && @writes == 2 && $block == 1) {
                ++$created;
                ++$reopen_reads;
            } elsif ($seen_output{$key}) {
                ++$output_rereads;
            }
            $seen_output{$key} = 1;
        }
    }
}
open(my $calls, '<', $log) or die "cannot read $log\n";
while (my $line = <$calls>) {
    # Calls on the databases' files count; the trace's own file does not.
    next unless $line =~ /<[^>]*(\Q$input\E|\Q$output\E)\.(MST|XRF)>/;
    if ($line =~ /^\d+\s+lseek\(/) {
        ++$lseeks;
    } elsif ($line =~ /^\d+\s+(f(data)?sync|msync)\(/) {
        ++$fsyncs;
    }
}
# A new database begins with its two blocks.
splice(@writes, 0, 2) if $first == 1 && @writes >= 2 && $writes[0] eq 'M 1' && $writes[1] eq 'X 1';

my $copied = @records;
my $mismatch = -1;
my $commits = 0;
{
    # The expected writes in order, with the commits' writes between them: a
    # run of cross-reference blocks below the one in use, then block 1.
    my ($j, $in_use, @renumbered) = (0, $xrf_block_of->($first));
    for my $i (0 .. $#writes) {
        my $w = $writes[$i];
        if ($j <= $#expected && $w eq $expected[$j]) {
            $in_use = $1 if $w =~ /^X (\d+)$/ && $1 > $in_use;
            ++$j;
            @renumbered = ();
            next;
        }
        if ($w eq 'M 1') {
            ++$commits;
            @renumbered = ();
            next;
        }
        if ($w =~ /^X (\d+)$/ && $1 < $in_use) {
            push @renumbered, $1;
            next;
        }
        $mismatch = $i;
        last;
    }
    if ($mismatch < 0 && ($j <= $#expected || @renumbered || !@writes || $writes[-1] ne 'M 1')) {
        $mismatch = $j <= $#expected ? scalar @writes : $#writes;
    }
}
my %input_blocks = (IMST => length(slurp("$input.MST")) / 512, IXRF => length(slurp("$input.XRF")) / 512);
my $twice = grep { $_ > 1 } values %input_reads;
my $distinct = keys %input_reads;

printf "records %d\n", $copied;
printf "output_writes %d\n", scalar @writes;
printf "output_writes_per_record %.2f\n", $copied ? @writes / $copied : 0;
printf "output_stores %d\n", $stores;
printf "output_pwrites %d\n", $pwrites;
printf "expected_writes %d\n", scalar @expected;
printf "output_reads %d\n", $output_reads;
printf "output_rereads %d\n", $output_rereads;
printf "reopen_reads %d\n", $reopen_reads;
printf "input_reads %d\n", $input_reads;
printf "input_read_calls %d\n", $input_calls;
printf "input_blocks_read_twice %d\n", $twice;
printf "input_blocks %d\n", $input_blocks{IMST} + $input_blocks{IXRF};
printf "commits %d\n", $commits;
printf "lseeks %d\n", $lseeks;
printf "fsyncs %d\n", $fsyncs;

my $missed = 0;
sub target {
    my ($name, $met, $detail) = @_;
    printf "target %s %s%s\n", $name, $met ? 'met' : 'MISSED', $detail ? " ($detail)" : '';
    $missed = 1 unless $met;
}
target('exact-writes-per-record', $mismatch < 0,
       $mismatch < 0 ? '' : "write " . ($mismatch + 1) . " is " . ($writes[$mismatch] // 'missing')
                            . ", expected " . ($expected[$mismatch] // 'none'));
target('no-reread-of-output-blocks', $output_rereads == 0, '');
target('input-blocks-read-once', $twice == 0, '');
target('no-seeks', $lseeks == 0, '');
# The creation's and the close's flushes of both files, those of the new
# files before the first commit, and per commit the two flushes of the
# records and the one of renumbered blocks.
target('no-fsync-per-record', $fsyncs <= 6 + 3 * $commits && $commits <= 1 + $copied / 1000,
       "$fsyncs in the run, $commits commits");
exit $missed;
