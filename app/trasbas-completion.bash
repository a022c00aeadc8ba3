# Bash completion of trasbas command lines.
#
#   trasbas INPUT OUTPUT CRIA|ANX [INI=mfn] [FIM=mfn] [VER=n] [TAG=...] [CND=...]
#
# Words 1 and 2 are database names: the files whose names end in .mst in any
# case, offered without the extension, and the directories on the way to
# them. Word 3 is the mode word, later words are options; both are matched
# in any case, as the program reads them.

# The databases and directories whose path begins with $1.
_trasbas_databases()
{
    local entry name
    local -a entries
    local -A seen=()
    mapfile -t entries < <(compgen -f -- "$1")
    for entry in "${entries[@]}"; do
        name=${entry##*/}
        if [[ -d $entry ]]; then
            seen[$entry]=1
        elif [[ ${name,,} == ?*.mst ]]; then
            seen[${entry%.*}]=1
        fi
    done
    COMPREPLY=("${!seen[@]}")
}

_trasbas()
{
    # The words as typed up to the cursor, split at blanks only: bash's own
    # COMP_WORDS are also broken at "=" and ":", which would count a path
    # such as c:OLD as two words.
    local line=${COMP_LINE:0:COMP_POINT}
    local word=${line##*[[:blank:]]}
    local -a before
    read -ra before <<<"${line%"$word"}"
    COMPREPLY=()
    case ${#before[@]} in
        1 | 2)
            compopt -o filenames 2>/dev/null
            _trasbas_databases "$word"
            ;;
        3)
            mapfile -t COMPREPLY < <(compgen -W "CRIA ANX" -- "${word^^}")
            ;;
        *)
            # An option whose value is being typed has nothing to offer.
            [[ $word == *=* ]] && return 0
            compopt -o nospace 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -W "INI= FIM= VER= TAG= CND=" -- "${word^^}")
            ;;
    esac
    # What bash replaces is the part of the word after its last "=" or ":".
    if [[ $word == *[=:]* ]]; then
        local typed=${word%"${word##*[=:]}"}
        COMPREPLY=("${COMPREPLY[@]#"$typed"}")
    fi
    return 0
}

complete -F _trasbas trasbas
