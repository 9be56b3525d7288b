// Test and benchmark peer on an independent KCP implementation (Debian's Go package), with plain
// segments: no encryption, no FEC. Every session uses nodelay 1/10/1/0, windows 128/128, MTU 1400.
//
//	kcp_peer serve               echo server on 127.0.0.1; prints "PORT <n>", stops when stdin closes
//	kcp_peer send ADDR N SIZE    dials ADDR, sends N messages of SIZE bytes, checks every echo; "OK"
//	kcp_peer bench ADDR N SIZE   one message at a time: prints "RTT <p50 us> <p99 us> <msgs/s>"
package main

import (
	"bufio"
	"bytes"
	"fmt"
	"io"
	"net"
	"os"
	"sort"
	"strconv"
	"time"

	kcp "github.com/xtaci/kcp-go"
)

func tune(s *kcp.UDPSession) {
	s.SetNoDelay(1, 10, 1, 0)
	s.SetWindowSize(128, 128)
	s.SetMtu(1400)
}

func serve() {
	l, err := kcp.ListenWithOptions("127.0.0.1:0", nil, 0, 0)
	if err != nil {
		fmt.Println("ERR", err)
		os.Exit(1)
	}
	fmt.Printf("PORT %d\n", l.Addr().(*net.UDPAddr).Port)
	go func() {
		io.Copy(io.Discard, os.Stdin)
		os.Exit(0)
	}()
	for {
		s, err := l.AcceptKCP()
		if err != nil {
			return
		}
		tune(s)
		go func(s *kcp.UDPSession) {
			defer s.Close()
			buf := make([]byte, 1<<20)
			for {
				n, err := s.Read(buf)
				if err != nil {
					return
				}
				if _, err := s.Write(buf[:n]); err != nil {
					return
				}
			}
		}(s)
	}
}

func pattern(i, size int) []byte {
	b := make([]byte, size)
	for j := range b {
		b[j] = byte(i*7 + j*31)
	}
	return b
}

func dial(addr string) *kcp.UDPSession {
	s, err := kcp.DialWithOptions(addr, nil, 0, 0)
	if err != nil {
		fmt.Println("ERR", err)
		os.Exit(1)
	}
	tune(s)
	return s
}

// roundTrip writes one message and reads until its echo is complete.
func roundTrip(s *kcp.UDPSession, msg []byte, buf []byte) error {
	if _, err := s.Write(msg); err != nil {
		return err
	}
	s.SetReadDeadline(time.Now().Add(20 * time.Second))
	got := 0
	for got < len(msg) {
		n, err := s.Read(buf[got:])
		if err != nil {
			return err
		}
		got += n
	}
	if !bytes.Equal(buf[:got], msg) {
		return fmt.Errorf("echo differs")
	}
	return nil
}

func main() {
	if len(os.Args) < 2 {
		fmt.Println("ERR usage")
		os.Exit(2)
	}
	if os.Args[1] == "serve" {
		serve()
		return
	}
	if len(os.Args) < 5 {
		fmt.Println("ERR usage")
		os.Exit(2)
	}
	addr := os.Args[2]
	n, _ := strconv.Atoi(os.Args[3])
	size, _ := strconv.Atoi(os.Args[4])
	s := dial(addr)
	defer s.Close()
	buf := make([]byte, size+1)
	out := bufio.NewWriter(os.Stdout)
	defer out.Flush()
	var rtts []time.Duration
	start := time.Now()
	for i := 0; i < n; i++ {
		t0 := time.Now()
		if err := roundTrip(s, pattern(i, size), buf); err != nil {
			fmt.Fprintln(out, "ERR", i, err)
			out.Flush()
			os.Exit(1)
		}
		rtts = append(rtts, time.Since(t0))
	}
	if os.Args[1] == "bench" {
		total := time.Since(start)
		sort.Slice(rtts, func(a, b int) bool { return rtts[a] < rtts[b] })
		p := func(q float64) int64 { return rtts[int(q*float64(len(rtts)-1))].Microseconds() }
		fmt.Fprintf(out, "RTT %d %d %.1f\n", p(0.5), p(0.99), float64(n)/total.Seconds())
		return
	}
	fmt.Fprintln(out, "OK")
}
