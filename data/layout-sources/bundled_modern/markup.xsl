<?xml version="1.0" encoding="UTF-8"?>
<!-- Modern: teal capitals in a geometric sans, hairline rules, a left-hand mark. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="common.xsl"/>
  <xsl:variable name="heading-font-file" select="'VeraBd.ttf'"/>
  <xsl:variable name="heading-family" select="'Bitstream Vera Sans'"/>
  <xsl:variable name="accent-red" select="0"/>
  <xsl:variable name="accent-green" select="0.45"/>
  <xsl:variable name="accent-blue" select="0.5"/>
  <xsl:variable name="quiet-red" select="0.3"/>
  <xsl:variable name="quiet-green" select="0.38"/>
  <xsl:variable name="quiet-blue" select="0.4"/>
  <xsl:variable name="rule" select="'0.1mm'"/>
  <xsl:variable name="document-header-size" select="'26'"/>
  <xsl:variable name="large-header-size" select="'15'"/>
  <xsl:variable name="upper-case-headers" select="true()"/>
  <xsl:variable name="section-bar" select="'accent.svg'"/>
  <xsl:variable name="emblem" select="'mark.svg'"/>
  <xsl:variable name="emblem-height" select="'9mm'"/>
  <xsl:variable name="emblem-alignment" select="'float left'"/>
</xsl:stylesheet>
