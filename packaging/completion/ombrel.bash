# bash completion for ombrel                                  -*- shell-script -*-
# Options after a dash, a number after -j/--jobs, and file names everywhere
# else (bash's own, so that names with spaces or odd bytes come out quoted).

_ombrel()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        # After "--" every word is a file.
        [ "${COMP_WORDS[i]}" = -- ] && return 0
    done

    case $prev in
        -j | --jobs)
            local cores
            cores=$(nproc 2>/dev/null) || cores=
            mapfile -t COMPREPLY < <(compgen -W "1 2 4 8 $cores" -- "$cur")
            return 0
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options='--md5 --check -c --rc4 --no-backup --recursive -r --view --edit --new
            --binary -b --text -t --tag --zero -z
            --quiet --status --warn -w --strict --ignore-missing --jobs -j
            --help -h --version -v'
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    fi
    return 0
} &&
    complete -o bashdefault -o default -F _ombrel ombrel
