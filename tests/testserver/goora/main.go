// go-ora judges the test server: one table of cases per area. The program
// starts the servers it needs (the binary is its first argument).
package main

import (
	"bufio"
	"database/sql"
	"fmt"
	"math/big"
	"os"
	"os/exec"
	"strings"
	"time"

	go_ora "github.com/sijms/go-ora/v2"
)

var failures int

func startServer(bin string, extra ...string) (*exec.Cmd, int) {
	args := append([]string{"--port", "0", "--service", "FREEPDB1", "--user", "scott/tiger/18453",
		"--user", "legacy/old-pw/6949", "--user", "oldest/des-pw/2361"}, extra...)
	cmd := exec.Command(bin, args...)
	out, err := cmd.StdoutPipe()
	if err != nil {
		panic(err)
	}
	if err := cmd.Start(); err != nil {
		panic(err)
	}
	var port int
	line, _ := bufio.NewReader(out).ReadString('\n')
	fmt.Sscan(strings.TrimSpace(line), &port)
	return cmd, port
}

func open(port int, user, password string, opts map[string]string) *sql.DB {
	db, err := sql.Open("oracle", go_ora.BuildUrl("127.0.0.1", port, "FREEPDB1", user, password, opts))
	if err != nil {
		panic(err)
	}
	return db
}

func check(name string, err error) {
	if err != nil {
		failures++
		fmt.Printf("FAIL %s: %v\n", name, err)
	} else {
		fmt.Printf("PASS %s\n", name)
	}
}

func expect(ok bool, format string, args ...interface{}) error {
	if ok {
		return nil
	}
	return fmt.Errorf(format, args...)
}

func main() {
	bin := os.Args[1]
	srv, port := startServer(bin)
	defer srv.Process.Kill()

	// ---------------------------------------------------------- connect
	for _, u := range [][2]string{{"scott", "tiger"}, {"legacy", "old-pw"}, {"oldest", "des-pw"}} {
		db := open(port, u[0], u[1], nil)
		var name string
		err := db.QueryRow("select user from dual").Scan(&name)
		if err == nil {
			err = expect(name == strings.ToUpper(u[0]), "user %s", name)
		}
		check("connect "+u[0], err)
		db.Close()
	}
	for _, u := range [][2]string{{"scott", "wrong"}, {"nobody", "tiger"}} {
		db := open(port, u[0], u[1], nil)
		err := db.Ping()
		check("refused "+u[0], expect(err != nil && strings.Contains(err.Error(), "ORA-01017"), "got %v", err))
		db.Close()
	}

	db := open(port, "scott", "tiger", nil)
	defer db.Close()

	// ---------------------------------------------------------- scalar types
	when := time.Date(2024, 2, 29, 13, 14, 15, 0, time.UTC)
	types := []struct {
		col   string
		value interface{}
	}{
		{"varchar2(40)", "hello, world"},
		{"number(18)", int64(123456789012345678)},
		{"number", 2.5},
		{"date", when},
		{"raw(8)", []byte{0, 1, 0xfe, 0xff}},
	}
	for _, t := range types {
		err := func() error {
			if _, err := db.Exec("create table g_scalar (v " + t.col + ")"); err != nil {
				return err
			}
			defer db.Exec("drop table g_scalar")
			if _, err := db.Exec("insert into g_scalar values (:1)", t.value); err != nil {
				return err
			}
			switch want := t.value.(type) {
			case string:
				var got string
				err := db.QueryRow("select v from g_scalar").Scan(&got)
				return firstErr(err, expect(got == want, "got %q", got))
			case int64:
				var got int64
				err := db.QueryRow("select v from g_scalar").Scan(&got)
				return firstErr(err, expect(got == want, "got %d", got))
			case float64:
				var got float64
				err := db.QueryRow("select v from g_scalar").Scan(&got)
				return firstErr(err, expect(got == want, "got %v", got))
			case time.Time:
				var got time.Time
				err := db.QueryRow("select v from g_scalar").Scan(&got)
				return firstErr(err, expect(got.Format("2006-01-02 15:04:05") == want.Format("2006-01-02 15:04:05"), "got %v", got))
			case []byte:
				var got []byte
				err := db.QueryRow("select v from g_scalar").Scan(&got)
				return firstErr(err, expect(string(got) == string(want), "got %x", got))
			}
			return nil
		}()
		check("scalar "+t.col, err)
	}

	// ---------------------------------------------------------- long NUMBER values keep every digit
	for _, want := range []string{"12345678901234567890.123456789", "-0.00000000000000000000123456789012345678901234567",
		"123456789012345678901234567890123456"} {
		err := func() error {
			if _, err := db.Exec("create table g_exact (v number)"); err != nil {
				return err
			}
			defer db.Exec("drop table g_exact")
			if _, err := db.Exec("insert into g_exact values (" + want + ")"); err != nil {
				return err
			}
			var got string
			if err := db.QueryRow("select v from g_exact").Scan(&got); err != nil {
				return err
			}
			g, okG := new(big.Rat).SetString(got)
			w, _ := new(big.Rat).SetString(want)
			return expect(okG && g.Cmp(w) == 0, "got %s", got)
		}()
		check("exact number "+want, err)
	}

	// ---------------------------------------------------------- DML, errors, transactions
	_, err := db.Exec("create table g_emp (id number(6) primary key, name varchar2(20) not null)")
	check("create table", err)
	defer db.Exec("drop table g_emp")
	dml := []struct {
		sql   string
		args  []interface{}
		count int64
	}{
		{"insert into g_emp values (:1, :2)", []interface{}{1, "al"}, 1},
		{"insert into g_emp select id + 1, name from g_emp", nil, 1},
		{"update g_emp set name = :1 where id > :2", []interface{}{"x", 0}, 2},
		{"delete from g_emp where id = :1", []interface{}{2}, 1},
	}
	for _, d := range dml {
		res, err := db.Exec(d.sql, d.args...)
		if err == nil {
			n, _ := res.RowsAffected()
			err = expect(n == d.count, "rows %d", n)
		}
		check("row count "+d.sql, err)
	}
	errs := []struct {
		sql  string
		code string
	}{
		{"select * from no_such_table", "ORA-00942"},
		{"insert into g_emp values (1, 'dup')", "ORA-00001"},
		{"selec 1 from dual", "ORA-00900"},
	}
	for _, e := range errs {
		_, err := db.Exec(e.sql)
		check("error "+e.code, expect(err != nil && strings.Contains(err.Error(), e.code), "got %v", err))
	}
	check("commit and rollback", func() error {
		tx, err := db.Begin()
		if err != nil {
			return err
		}
		if _, err := tx.Exec("insert into g_emp values (10, 'tx')"); err != nil {
			return err
		}
		other := open(port, "scott", "tiger", nil)
		defer other.Close()
		var n int
		if err := other.QueryRow("select count(*) from g_emp where id = 10").Scan(&n); err != nil || n != 0 {
			return fmt.Errorf("uncommitted row visible: %d %v", n, err)
		}
		if err := tx.Commit(); err != nil {
			return err
		}
		if err := other.QueryRow("select count(*) from g_emp where id = 10").Scan(&n); err != nil || n != 1 {
			return fmt.Errorf("committed row not visible: %d %v", n, err)
		}
		tx2, _ := db.Begin()
		tx2.Exec("insert into g_emp values (11, 'gone')")
		tx2.Rollback()
		if err := db.QueryRow("select count(*) from g_emp where id = 11").Scan(&n); err != nil || n != 0 {
			return fmt.Errorf("rolled-back row visible: %d %v", n, err)
		}
		return nil
	}())

	// ---------------------------------------------------------- LOBs
	check("CLOB and BLOB written and read", func() error {
		if _, err := db.Exec("create table g_lob (id number, c clob, b blob)"); err != nil {
			return err
		}
		defer db.Exec("drop table g_lob")
		text := strings.Repeat("grüße € ", 20000)
		bytes := make([]byte, 50000)
		for i := range bytes {
			bytes[i] = byte(i % 251)
		}
		if _, err := db.Exec("insert into g_lob values (1, :1, :2)", go_ora.Clob{String: text, Valid: true},
			go_ora.Blob{Data: bytes}); err != nil {
			return err
		}
		var c string
		var b []byte
		var n int64
		if err := db.QueryRow("select c, b, dbms_lob.getlength(c) from g_lob where id = 1").Scan(&c, &b, &n); err != nil {
			return err
		}
		return expect(c == text && string(b) == string(bytes) && n == int64(len([]rune(text))),
			"text %d, bytes %d, length %d", len(c), len(b), n)
	}())

	// ---------------------------------------------------------- volume
	check("fetch 100000 rows", func() error {
		rows, err := db.Query("select level, 'row ' || level from dual connect by level <= 100000")
		if err != nil {
			return err
		}
		defer rows.Close()
		var n, sum int64
		for rows.Next() {
			var a int64
			var b string
			if err := rows.Scan(&a, &b); err != nil {
				return err
			}
			if b != fmt.Sprintf("row %d", a) {
				return fmt.Errorf("row %d text %q", a, b)
			}
			n++
			sum += a
		}
		return expect(n == 100000 && sum == 100000*100001/2, "rows %d", n)
	}())

	// ---------------------------------------------------------- native encryption
	// the server picks its first preference among what the client offers
	encryption := []string{"AES256", "AES192", "AES128", "RC4_256", "RC4_128", "RC4_56", "RC4_40"}
	integrity := []string{"SHA512", "SHA384", "SHA256", "SHA1", "MD5"}
	for i, e := range encryption {
		g := integrity[i%len(integrity)]
		s, p := startServer(bin, "--encryption", "REQUIRED", "--encryption-types", e,
			"--crypto-checksum", "REQUIRED", "--crypto-checksum-types", g)
		edb := open(p, "scott", "tiger", map[string]string{"ENCRYPTION": "REQUIRED", "DATA INTEGRITY": "REQUIRED"})
		var n int
		err := edb.QueryRow("select count(*) from (select rpad('x', 3000, 'y') from dual connect by level <= 300)").Scan(&n)
		if err == nil {
			err = expect(n == 300, "rows %d", n)
		}
		check("native encryption "+e+"/"+g, err)
		edb.Close()
		s.Process.Kill()
		s.Wait()
	}

	if failures == 0 {
		fmt.Println("ALL PASSED")
	} else {
		fmt.Printf("%d FAILED\n", failures)
		os.Exit(1)
	}
}

func firstErr(errs ...error) error {
	for _, e := range errs {
		if e != nil {
			return e
		}
	}
	return nil
}
