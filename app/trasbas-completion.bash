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

# The words of the line $1 as the shell will read them, into _trasbas_words:
# split at blanks outside quotes, with the quotes and the backslashes that
# escape removed. The last word is the one being typed, empty after a blank.
_trasbas_split()
{
    local line=$1 char next quote= word= started= i
    _trasbas_words=()
    for ((i = 0; i < ${#line}; i++)); do
        char=${line:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $char == "'" ]]; then quote=; else word+=$char; fi
        elif [[ $char == '\' ]]; then
            next=${line:i+1:1}
            # Within double quotes a backslash escapes only $ ` " and itself.
            if [[ $quote == '"' && $next != [\$\`\"\\] ]]; then
                word+=$char
            else
                word+=$next
                ((i++))
            fi
        elif [[ $quote == '"' ]]; then
            if [[ $char == '"' ]]; then quote=; else word+=$char; fi
        elif [[ $char == [\'\"] ]]; then
            quote=$char
            started=1
        elif [[ $char == [[:blank:]] ]]; then
            [[ -n $word || -n $started ]] && _trasbas_words+=("$word")
            word=
            started=
        else
            word+=$char
        fi
    done
    _trasbas_words+=("$word")
}

_trasbas()
{
    # The words as typed up to the cursor, split at blanks only: bash's own
    # COMP_WORDS are also broken at "=" and ":", which would count a path
    # such as c:OLD as two words.
    local -a _trasbas_words
    _trasbas_split "${COMP_LINE:0:COMP_POINT}"
    local word=${_trasbas_words[-1]}
    COMPREPLY=()
    case $((${#_trasbas_words[@]} - 1)) in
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
