# bash completion for folio: its commands, their options, and for each
# argument files of the kind it takes.

# Documents: images, MS-DOS executables, and programs (single-file
# documents have no extension of their own), with the folders to get there.
_folio_documents()
{
    _filedir '@(fol|FOL|exe|EXE)'
    local f
    while IFS= read -r f; do
        [[ -f $f && -x $f ]] && COMPREPLY+=("$f")
    done < <(compgen -f -- "$cur")
}

_folio()
{
    local cur prev words cword
    _init_completion || return

    # The command is the first word that is not an option; any other first
    # word is a document, after which nothing more is taken.
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            play | build | import | unbuild | check | export) command=${words[i]}; break ;;
            -*) ;;
            *) return ;;
        esac
    done

    case $prev in
        -h | --help | --version) return ;;
        --keys) return ;;  # a script is typed, not a file
        --keys-file | -o) _filedir; return ;;
    esac

    local options
    case $command in
        "") options="--mono --no-mouse --watch --help --version" ;;
        play) options="--mono --no-mouse --keys --keys-file --text --help --version" ;;
        build) options="--exe --dos --strict -o --help --version" ;;
        import) options="-o --help --version" ;;
        unbuild) options="-o --help --version" ;;
        check) options="--strict --help --version" ;;
        export) options="--web --html -o --help --version" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        "")
            COMPREPLY=($(compgen -W "play build import unbuild check export" -- "$cur"))
            _folio_documents
            _filedir '@(txt|md|markdown|info|gz)'
            ;;
        play) _folio_documents; _filedir '@(txt|md|markdown|info|gz)' ;;
        unbuild) _folio_documents ;;
        export) _folio_documents; _filedir '@(txt|md|markdown|info|gz)' ;;
        build) _filedir '@(txt|md|markdown|info|gz)' ;;
        import) _filedir '@(md|markdown|info|gz)' ;;
        check) _filedir '@(fol|FOL|exe|EXE|txt)'; _folio_documents ;;
    esac
} &&
    complete -F _folio folio

# ex: filetype=sh
