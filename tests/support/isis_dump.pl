#!/usr/bin/perl
# Prints every MFN of a database as an independent reader sees it, for the
# tests to compare with the engine. Usage: isis_dump.pl DIRECTORY/BASENAME
#
# Output, one item a line:
#   count N          the database's last MFN (NXTMFN - 1)
#   mfn M            starts MFN M; its fields follow
#   field TAG HEX    one field: tag, then its bytes in hexadecimal (- for none)
# The reader gives the fields grouped by tag; tags are printed in ascending
# order, the occurrences of one tag in their order in the record.
use strict;
use warnings;
use Biblio::Isis;

my $base = shift or die "usage: $0 DIRECTORY/BASENAME\n";
my $isis = Biblio::Isis->new(isisdb => $base, include_deleted => 1)
    or die "cannot open $base\n";
my $count = $isis->count;
print "count $count\n";
for my $mfn (1 .. $count) {
    print "mfn $mfn\n";
    my $record = $isis->fetch($mfn);
    next unless $record;
    for my $tag (sort { $a <=> $b } keys %$record) {
        for my $value (@{ $record->{$tag} }) {
            my $hex = unpack("H*", $value);
            print "field $tag ", ($hex eq "" ? "-" : $hex), "\n";
        }
    }
}
