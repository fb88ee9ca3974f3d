module testserver/goora

go 1.18

require github.com/sijms/go-ora/v2 v2.9.0
