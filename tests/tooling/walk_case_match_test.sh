#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The comparison of expect_output.sh for templates holding {walk_case TEXT}, each template
# rendered by render_expected: the verdict, an empty report on a match, and on a mismatch a
# diff and a kept expected.txt that show the placeholder as written.
# Usage: walk_case_match_test.sh EXPECT_OUTPUT COMMAND [ARGUMENT...]   (render_expected, and what
# runs it)
set -u
expect=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
# The case, the status expected, the options, the template and the program's output (printf's
# escapes); HEAD stands for the further checks' heading, LINE for the line of a walk case.
while IFS='|' read -r case status options template output; do
    head='testing blowfish beyond the vectors'
    line='BF_cbc_encrypt error encrypting 46 bytes from offset 5 to offset 33 in calls of 24 and 22 bytes (walk case 41, vector at 3, schedule at 16)'
    template=${template//HEAD/$head}
    output=${output//HEAD/$head}
    output=${output//LINE/$line}
    printf '%b' "$template" >"$work/template"
    printf '%b' "$output" >"$work/output"
    if ! "$@" "$work/template" >"$work/expected"; then
        echo "$case: render_expected failed"
        failed=1
        continue
    fi
    rm -rf "$work/kept"
    read -ra option_words <<<"$options"
    "$expect" "${option_words[@]}" --keep "$work/kept" "$work/expected" 0 \
        cat "$work/output" >"$work/report" 2>&1
    verdict=$?
    if [ "$verdict" -ne "$status" ]; then
        echo "$case: status $verdict, expected $status; report:"
        cat "$work/report"
        failed=1
        continue
    fi
    if [ "$status" -eq 0 ]; then
        if [ -s "$work/report" ]; then
            echo "$case: matched, but reported:"
            cat "$work/report"
            failed=1
        fi
        continue
    fi
    if ! grep -q '^standard output differs' "$work/report" ||
        ! grep -qF '{walk_case ' "$work/report" || LC_ALL=C grep -q $'\x01' "$work/report"; then
        echo "$case: the report shows no readable difference:"
        cat -A "$work/report"
        failed=1
    fi
    cp "$work/template" "$work/readable"
    if [ "$options" = --crlf ]; then
        perl -pe 's/\n/\r\n/g' "$work/template" >"$work/readable"
    fi
    if ! cmp -s "$work/readable" "$work/kept/expected.txt"; then
        echo "$case: the kept expected.txt is not the template as written:"
        cat -A "$work/kept/expected.txt"
        failed=1
    fi
done <<'CASES'
match|0||HEAD\nBF_cbc_encrypt error encrypting 46 bytes {walk_case in calls of 24 and 22 bytes}\n|HEAD\nLINE\n
match with text after the case|0||HEAD\nBF_cbc_encrypt error {walk_case vector at 3}, schedule at 16)\n|HEAD\nLINE\n
match of a case with nothing after its number|0||BF_ofb64_encrypt error decrypting 9 bytes {walk_case in place at offset 3}\n|BF_ofb64_encrypt error decrypting 9 bytes in place at offset 3 (walk case 7)\n
match of a last line without a line end|0||HEAD\n{walk_case vector at 3}|HEAD\nLINE
wrong prefix|1||HEAD\nBF_cfb64_encrypt error {walk_case vector at 3}\n|HEAD\nLINE\n
wrong suffix|1||HEAD\nBF_cbc_encrypt error {walk_case vector at 3}, schedule at 17)\n|HEAD\nLINE\n
text missing|1||HEAD\nBF_cbc_encrypt error {walk_case vector at 4}\n|HEAD\nLINE\n
text only in the prefix|1||HEAD\nBF_cbc_encrypt error encrypting {walk_case error encrypting}\n|HEAD\nLINE\n
not a walk case|1||HEAD\nBF_cbc_encrypt error encrypting 46 bytes {walk_case from offset 5}\n|HEAD\nBF_cbc_encrypt error encrypting 46 bytes from offset 5 to offset 33 (long message)\n
case number not followed by a comma or bracket|1||HEAD\nBF_cbc_encrypt error {walk_case vector at 3}\n|HEAD\nBF_cbc_encrypt error encrypting 46 bytes (walk case 41; vector at 3, schedule at 16)\n
case without a number|1||HEAD\nBF_cbc_encrypt error {walk_case vector at 3}\n|HEAD\nBF_cbc_encrypt error encrypting 46 bytes (walk case , vector at 3, schedule at 16)\n
another line differs|1||HEAD\nBF_cbc_encrypt error {walk_case vector at 3}\n|testing blowfish beyond the vector\nLINE\n
extra line|1||HEAD\nBF_cbc_encrypt error {walk_case vector at 3}\n|HEAD\nLINE\nLINE\n
missing line|1||HEAD\nBF_cbc_encrypt error {walk_case vector at 3}\nHEAD\n|HEAD\nLINE\n
last line end missing|1||HEAD\nBF_cbc_encrypt error {walk_case vector at 3}|HEAD\nLINE\n
two walk cases in one line|1||HEAD\nBF_cbc_encrypt error {walk_case vector at 3}, {walk_case schedule at 16})\n|HEAD\nLINE\n
match of CRLF lines|0|--crlf|HEAD\nBF_cbc_encrypt error {walk_case vector at 3}\n|HEAD\r\nLINE\r\n
LF end where CRLF is due|1|--crlf|HEAD\nBF_cbc_encrypt error {walk_case vector at 3}\n|HEAD\r\nLINE\n
CRLF end where LF is due|1||HEAD\nBF_cbc_encrypt error {walk_case vector at 3}\n|HEAD\nLINE\r\n
CASES
if [ "$failed" -eq 0 ]; then
    echo "walk-case placeholders match by their rule"
fi
exit "$failed"
