#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command and checks its whole standard output byte for byte, its exit status, and that
# it wrote nothing to standard error. A difference in the output is shown as a line diff, with
# every line's end and invisible bytes shown (cat -A) where the files hold any.
# Usage: expect_output.sh [--crlf] [--stderr-matches PATTERN] [--keep DIR] EXPECTED_FILE
#                         EXPECTED_STATUS COMMAND [ARGUMENT...]
# --crlf: the program writes through a text-mode runtime, so every "\n" of the expected file
# must arrive as "\r\n".
# --stderr-matches: standard error must hold a line matching the extended regular expression
# PATTERN instead of being empty.
# --keep: the expected output, the actual one and standard error stay in DIR, as expected.txt,
# actual.txt and stderr.txt, for a look after a failure.
# A line of the expected file may hold one walk-case marker, which render_expected writes for
# {walk_case TEXT}: it matches an actual line that starts with the text before the marker, ends
# with the text after it, and between them holds "(walk case N" followed by "," or ")", and
# TEXT. What is shown and kept has the marker written back as {walk_case TEXT}.
set -u
crlf=0
stderr_pattern=
keep=
while [ $# -gt 0 ]; do
    case $1 in
    --crlf) crlf=1; shift ;;
    --stderr-matches) stderr_pattern=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) break ;;
    esac
done
expected_file=$1
expected_status=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work
expected_label=$expected_file
if [ -n "$keep" ]; then
    mkdir -p "$keep" || exit 1
    out=$keep
    expected_label=$out/expected.txt
fi

if [ "$crlf" -eq 1 ]; then
    perl -pe 's/\n/\r\n/g' "$expected_file" >"$work/crlf" || exit 1
    expected_file=$work/crlf
fi
# The bytes compared stay apart from the ones shown, which a reader can take in.
walk_cases=0
shown=$expected_file
if LC_ALL=C grep -q $'\x01walk_case ' "$expected_file"; then
    walk_cases=1
    shown=$work/shown
    perl -pe 's/\x01(walk_case [^\x01\x02]*)\x02/{$1}/g' "$expected_file" >"$shown" || exit 1
fi
if [ -n "$keep" ]; then
    cp "$shown" "$out/expected.txt" || exit 1
    shown=$out/expected.txt
fi

"$@" >"$out/actual.txt" 2>"$out/stderr.txt" </dev/null
status=$?

actual_label="standard output"
if [ -n "$keep" ]; then
    actual_label=$out/actual.txt
fi
# Line ends and bytes a terminal does not show are made visible in both, when either has any.
show_difference() {
    if LC_ALL=C grep -q '[^[:print:][:blank:]]' "$1" "$2"; then
        diff -u --label "$expected_label" --label "$actual_label" <(cat -A "$1") <(cat -A "$2")
    else
        diff -u --label "$expected_label" --label "$actual_label" "$1" "$2"
    fi
}

# Line by line, each line's end its own part, so that a marker at the end of a line cannot take
# a carriage return for part of the case.
walk_cases_match() {
    perl -e '
        sub lines {
            open(my $file, "<:raw", $_[0]) or die "expect_output.sh: $_[0]: $!\n";
            local $/;
            my $text = <$file>;
            return $text =~ /[^\n]*\n|[^\n]+\z/g;
        }
        sub split_end { return $_[0] =~ /\A(.*?)(\r?\n|)\z/s; }
        my @expected = lines($ARGV[0]);
        my @actual = lines($ARGV[1]);
        exit 1 if @expected != @actual;
        for my $i (0 .. $#expected) {
            my ($want, $got) = ($expected[$i], $actual[$i]);
            my @parts = split /\x01walk_case ([^\x01\x02]*)\x02/, $want, -1;
            if (@parts == 1) {
                exit 1 if $want ne $got;
                next;
            }
            if (@parts > 3) {
                print STDERR "expect_output.sh: line ", $i + 1, " of the expected output holds",
                    " more than one walk case\n";
                exit 2;
            }
            my ($before, $text, $after) = @parts;
            my ($after_text, $want_end) = split_end($after);
            my ($line, $got_end) = split_end($got);
            exit 1 if $want_end ne $got_end
                || length($line) < length($before) + length($after_text)
                || substr($line, 0, length $before) ne $before
                || substr($line, length($line) - length($after_text)) ne $after_text;
            my $case = substr($line, length $before, length($line) - length($before) - length($after_text));
            exit 1 unless $case =~ /\(walk case [0-9]+[,)]/ && index($case, $text) >= 0;
        }
        exit 0;
    ' "$1" "$2"
}

same_output() {
    if [ "$walk_cases" -eq 1 ]; then
        walk_cases_match "$1" "$2"
    else
        cmp -s "$1" "$2"
    fi
}

failed=0
if ! same_output "$expected_file" "$out/actual.txt"; then
    echo "standard output differs from the expected one (- expected, + actual):"
    show_difference "$shown" "$out/actual.txt" | head -60
    failed=1
fi
if [ "$status" -ne "$expected_status" ]; then
    echo "exit status $status, expected $expected_status"
    failed=1
fi
if [ -n "$stderr_pattern" ]; then
    if ! grep -Eq -- "$stderr_pattern" "$out/stderr.txt"; then
        echo "standard error does not match '$stderr_pattern':"
        head -20 "$out/stderr.txt"
        failed=1
    fi
elif [ -s "$out/stderr.txt" ]; then
    echo "unexpected standard error output:"
    head -20 "$out/stderr.txt"
    failed=1
fi
if [ "$failed" -ne 0 ] && [ -n "$keep" ]; then
    echo "kept in $keep: expected.txt, actual.txt, stderr.txt"
fi
exit "$failed"
