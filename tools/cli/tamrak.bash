# bash completion for tamrak. Plain compgen only, so that it works without
# the bash-completion package's helpers too.
_tamrak() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}

  # The command (and its subcommand) are the first words that are not
  # options or the value of --device.
  local command="" sub="" word i
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $word == --device ]]; then
      ((i++))
      continue
    fi
    [[ $word == -* ]] && continue
    if [[ -z $command ]]; then
      command=$word
    elif [[ -z $sub ]]; then
      sub=$word
    fi
  done

  local global="--device --version --help -h"
  case $prev in
    --out | --file)
      COMPREPLY=($(compgen -f -- "$cur"))
      [[ $prev == --out ]] && COMPREPLY+=($(compgen -W "-" -- "$cur"))
      compopt -o filenames 2>/dev/null
      return 0
      ;;
    --format)
      COMPREPLY=($(compgen -W "csv hdf5 raw sr" -- "$cur"))
      return 0
      ;;
    --mode)
      COMPREPLY=($(compgen -W "diff rse" -- "$cur"))
      return 0
      ;;
    --trigger)
      COMPREPLY=($(compgen -W "soft external" -- "$cur"))
      return 0
      ;;
    --range)
      COMPREPLY=($(compgen -W "0.5 1 2 5 10 20 24" -- "$cur"))
      return 0
      ;;
    --device | --rate | --channels | --samples | --seconds | --da | --points)
      return 0  # a number or list of the user's own
      ;;
  esac

  local words=""
  case $command in
    "")
      words="list info convert da dio counter wave acquire help $global"
      ;;
    acquire)
      words="--rate --channels --samples --seconds --continuous --range --mode --trigger --da --format --out --split --codes --device --help"
      ;;
    wave)
      words="--rate --points --file --stop --device --help"
      ;;
    dio)
      [[ -z $sub ]] && words="out in"
      words="$words --device --help"
      ;;
    counter)
      [[ -z $sub ]] && words="set start stop clear read"
      words="$words --device --help"
      ;;
    help)
      case $sub in
        "") words="list info convert da dio counter wave acquire" ;;
        dio) words="out in" ;;
        counter) words="set start stop clear read" ;;
      esac
      ;;
    info)
      words="--json --device --help"
      ;;
    convert)
      if [[ $cur == -* ]]; then
        words="--format --device --help"
      else
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
        return 0
      fi
      ;;
    list | da)
      words="--device --help"
      ;;
  esac
  COMPREPLY=($(compgen -W "$words" -- "$cur"))
  return 0
}
complete -F _tamrak tamrak
