#!/usr/bin/env perl
# SPDX-License-Identifier: MIT
# Runs a command whose standard output is a non-blocking pipe, full when the command starts and
# read slowly, so that its writes find the pipe full, and checks that every byte arrives: the
# whole output byte for byte and the exit status.
# Usage: slow_reader_test.pl [--crlf] EXPECTED_FILE EXPECTED_STATUS COMMAND [ARGUMENT...]
# --crlf: every "\n" of the expected file must arrive as "\r\n".
use strict;
use warnings;
use Fcntl;

my $crlf = 0;
if ($ARGV[0] eq '--crlf') {
    $crlf = 1;
    shift @ARGV;
}
my ($expected_file, $expected_status, @command) = @ARGV;

open(my $in, '<:raw', $expected_file) or die "$expected_file: $!";
my $expected = do { local $/; <$in> };
close $in;
$expected =~ s/\n/\r\n/g if $crlf;

pipe(my $reader, my $writer) or die "pipe: $!";
# Linux's F_SETPIPE_SZ: the smallest pipe, one page, which even the listing overfills.
fcntl($writer, 1031, 4096);
my $flags = fcntl($writer, F_GETFL, 0) or die "F_GETFL: $!";
fcntl($writer, F_SETFL, $flags | O_NONBLOCK) or die "F_SETFL: $!";
my $filler = 0;
while (1) {
    my $count = syswrite($writer, "#" x 512);
    last unless defined $count;
    $filler += $count;
}
die "filling the pipe: $!" unless $!{EAGAIN};

my $pid = fork() // die "fork: $!";
if ($pid == 0) {
    close $reader;
    open(STDOUT, '>&', $writer) or die "stdout: $!";
    open(STDIN, '<', '/dev/null') or die "stdin: $!";
    # The block form runs the program itself, never a shell's splitting of a lone word.
    exec { $command[0] } @command or die "exec $command[0]: $!";
}
close $writer;

# The program starts writing while nothing reads, then meets a reader that takes little at a
# time.
select(undef, undef, undef, 0.3);
my $output = '';
while (1) {
    my $count = sysread($reader, my $part, 256);
    die "read: $!" unless defined $count;
    last if $count == 0;
    $output .= $part;
    select(undef, undef, undef, 0.002);
}
waitpid($pid, 0);
my $status = $? >> 8;
$output = substr($output, $filler);

my $failed = 0;
if ($output ne $expected) {
    printf "output differs: %d bytes, expected %d\n", length $output, length $expected;
    for my $i (0 .. length $expected) {
        if (substr($output, $i, 1) ne substr($expected, $i, 1)) {
            print "first difference at byte $i\n";
            last;
        }
    }
    $failed = 1;
}
if ($status != $expected_status) {
    print "exit status $status, expected $expected_status\n";
    $failed = 1;
}
exit $failed;
